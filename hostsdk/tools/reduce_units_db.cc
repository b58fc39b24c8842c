// Writes the units service's reduced unit database: udunits2's own XML
// definitions of the units that the host's texts use (every units text that
// the slot kinds offer, and the process spellings' definitions), with all
// that those definitions use in turn, copied element for element in
// udunits2's order, and every prefix. Also writes the identifiers that the
// reduced database reads exactly as the full one does, as a C++ list for the
// units service: a text made of those identifiers only is parsed in the
// reduced database.
//
//   reduce_units_db UDUNITS2_XML OUT_XML OUT_IDENTIFIERS
//
// An identifier resolves in udunits2 to a unit by name (names without case),
// by symbol, or as a prefix followed by a name or symbol. For each identifier
// every unit that could match it in any of these ways is kept, so that the
// unit the full database picks is always among those of the reduced one.
#include <expat.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostsdk/process_spellings.h"
#include "hostsdk/slot_kinds.h"
#include "units/units_identifiers.h"

namespace {

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// One <unit> or <prefix> element of a udunits2 file.
struct Element {
  bool isPrefix = false;
  std::string text;                // the element as written in its file
  std::vector<std::string> names;  // singular and plural forms, lower case
  std::vector<std::string> symbols;
  std::string definition;  // <def>, empty for a base or dimensionless unit
};

// Reads the elements of a udunits2 file and of the files it imports, in the
// order in which udunits2 reads them.
class Reader {
 public:
  bool Read(const std::string& path, std::vector<Element>* elements);

 private:
  static void Start(void* self, const char* name, const char** attributes);
  static void End(void* self, const char* name);
  static void Text(void* self, const char* text, int length);

  std::string path_;
  std::string content_;
  XML_Parser parser_ = nullptr;
  std::vector<Element>* elements_ = nullptr;
  std::vector<std::string> imports_;
  std::vector<std::string> open_;  // names of the open elements
  std::string text_;               // character data of the innermost element
  Element current_;
  long start_ = -1;  // byte index of the current unit's or prefix's start tag
  std::string singular_;
  bool hasPlural_ = false;
};

// The plurals that udunits2 may form of a name given without one (all of
// them, "<noplural/>" aside: one too many only keeps a unit more).
void AddPlurals(const std::string& singular, std::vector<std::string>* names) {
  names->push_back(singular + "s");
  names->push_back(singular + "es");
  if (!singular.empty() && singular.back() == 'y') names->push_back(singular.substr(0, singular.size() - 1) + "ies");
}

void Reader::Start(void* self, const char* name, const char** attributes) {
  auto* r = static_cast<Reader*>(self);
  const std::string element = name;
  if (element == "unit" || element == "prefix") {
    r->current_ = Element{};
    r->current_.isPrefix = element == "prefix";
    r->start_ = XML_GetCurrentByteIndex(r->parser_);
  }
  if (element == "name") {
    r->singular_.clear();
    r->hasPlural_ = false;
  }
  r->open_.push_back(element);
  r->text_.clear();
}

void Reader::Text(void* self, const char* text, int length) {
  static_cast<Reader*>(self)->text_.append(text, static_cast<size_t>(length));
}

void Reader::End(void* self, const char* name) {
  auto* r = static_cast<Reader*>(self);
  const std::string element = name;
  r->open_.pop_back();
  const std::string text(Trim(r->text_));
  const std::string parent = r->open_.empty() ? "" : r->open_.back();
  Element& e = r->current_;
  if (element == "import") {
    r->imports_.push_back(text);
  } else if (element == "singular") {
    r->singular_ = Lower(text);
    e.names.push_back(r->singular_);
  } else if (element == "plural") {
    r->hasPlural_ = true;
    e.names.push_back(Lower(text));
  } else if (element == "name" && parent == "prefix") {
    e.names.push_back(Lower(text));
  } else if (element == "name" && !r->hasPlural_ && !r->singular_.empty()) {
    AddPlurals(r->singular_, &e.names);
  } else if (element == "symbol") {
    e.symbols.push_back(text);
  } else if (element == "def") {
    e.definition = text;
  } else if (element == "unit" || element == "prefix") {
    const long end = XML_GetCurrentByteIndex(r->parser_) + static_cast<long>(element.size()) + 3;
    e.text = r->content_.substr(static_cast<size_t>(r->start_), static_cast<size_t>(end - r->start_));
    r->elements_->push_back(std::move(e));
  }
  r->text_.clear();
}

bool Reader::Read(const std::string& path, std::vector<Element>* elements) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "reduce_units_db: cannot read %s\n", path.c_str());
    return false;
  }
  Reader reader;
  reader.path_ = path;
  reader.content_ = content.str();
  reader.elements_ = elements;
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreate(nullptr), XML_ParserFree);
  reader.parser_ = parser.get();
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), Start, End);
  XML_SetCharacterDataHandler(parser.get(), Text);
  if (XML_Parse(parser.get(), reader.content_.data(), static_cast<int>(reader.content_.size()), 1) !=
      XML_STATUS_OK) {
    std::fprintf(stderr, "reduce_units_db: %s:%lu: %s\n", path.c_str(),
                 static_cast<unsigned long>(XML_GetCurrentLineNumber(parser.get())),
                 XML_ErrorString(XML_GetErrorCode(parser.get())));
    return false;
  }
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  for (const std::string& import : reader.imports_) {
    if (!Read(import.starts_with('/') ? import : dir + import, elements)) return false;
  }
  return true;
}

// The elements that an identifier may resolve to, kept, and the identifiers
// of their definitions, resolved in turn.
class Reduction {
 public:
  explicit Reduction(const std::vector<Element>& elements) : elements_(elements), kept_(elements.size(), false) {
    for (size_t i = 0; i < elements.size(); ++i) {
      if (elements[i].isPrefix) kept_[i] = true;  // every prefix: a few lines, and any identifier may carry one
    }
  }

  void AddText(std::string_view text) {
    hostsdk::ForEachIdentifier(text, [this](std::string_view identifier) {
      AddIdentifier(std::string(identifier));
      return true;
    });
  }

  const std::set<std::string>& Identifiers() const { return identifiers_; }
  bool Kept(size_t i) const { return kept_[i]; }

 private:
  // Whether the unit is named or symbolised by text (lower: text in lower
  // case), names and, to be safe, symbols compared without case.
  static bool Matches(const Element& e, const std::string& lower) {
    for (const std::string& name : e.names) {
      if (name == lower) return true;
    }
    for (const std::string& symbol : e.symbols) {
      if (Lower(symbol) == lower) return true;
    }
    return false;
  }

  void Keep(size_t i) {
    if (kept_[i]) return;
    kept_[i] = true;
    AddText(elements_[i].definition);
  }

  void AddIdentifier(const std::string& identifier) {
    if (!identifiers_.insert(identifier).second) return;
    const std::string lower = Lower(identifier);
    for (size_t i = 0; i < elements_.size(); ++i) {
      if (!elements_[i].isPrefix && Matches(elements_[i], lower)) Keep(i);
    }
    // A prefix followed by a unit's name or symbol, any prefix that begins
    // the identifier, case aside.
    for (const Element& prefix : elements_) {
      if (!prefix.isPrefix) continue;
      std::vector<std::string> forms = prefix.names;
      for (const std::string& symbol : prefix.symbols) forms.push_back(Lower(symbol));
      for (const std::string& form : forms) {
        if (form.empty() || form.size() >= lower.size() || lower.compare(0, form.size(), form) != 0) continue;
        const std::string rest = lower.substr(form.size());
        for (size_t i = 0; i < elements_.size(); ++i) {
          if (!elements_[i].isPrefix && Matches(elements_[i], rest)) Keep(i);
        }
      }
    }
  }

  const std::vector<Element>& elements_;
  std::vector<bool> kept_;
  std::set<std::string> identifiers_;
};

// A C++ string literal of text.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  if (!out) std::fprintf(stderr, "reduce_units_db: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s UDUNITS2_XML OUT_XML OUT_IDENTIFIERS\n", argv[0]);
    return 2;
  }
  std::vector<Element> elements;
  if (!Reader().Read(argv[1], &elements)) return 1;

  Reduction reduction(elements);
  for (const hostsdk::DimensionUnits& dimension : hostsdk::Dimensions()) {
    for (std::string_view units : dimension.offered) reduction.AddText(units);
  }
  for (const hostsdk::ProcessSpelling& spelling : hostsdk::kProcessSpellings) {
    reduction.AddText(spelling.symbol);
    reduction.AddText(spelling.definition);
  }
  for (const hostsdk::GaugeSpelling& gauge : hostsdk::kGaugeSpellings) {
    reduction.AddText(gauge.symbol);
    reduction.AddText(gauge.absolute);
  }
  reduction.AddText(hostsdk::kGaugeReference);

  std::string xml =
      "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>\n"
      "<!-- Generated by the build (hostsdk/tools/reduce_units_db.cc) from udunits2's own files, " +
      std::string(argv[1]) +
      ": the units that the host's units texts use and all that their definitions use. -->\n<unit-system>\n";
  size_t units = 0;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!reduction.Kept(i)) continue;
    xml += "    " + elements[i].text + "\n";
    units += elements[i].isPrefix ? 0 : 1;
  }
  xml += "</unit-system>\n";

  std::string identifiers =
      "// Generated by the build (hostsdk/tools/reduce_units_db.cc): the identifiers that the reduced unit\n"
      "// database reads as the full one does, sorted. " +
      std::to_string(units) + " units kept.\n";
  for (const std::string& identifier : reduction.Identifiers()) identifiers += Literal(identifier) + ",\n";
  return WriteFile(argv[2], xml) && WriteFile(argv[3], identifiers) ? 0 : 1;
}
