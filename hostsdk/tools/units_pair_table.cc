// units_pair_table: the table of units pairs for a build without udunits2
// (hostsdk/src/units/units_pairs.h), made with the udunits2 build's own unit
// system, and the list of its texts.
//
//   units_pair_table SOURCE_OUT TEXTS_OUT [--defprop FILE...] [--streams FILE...] [--texts FILE...]
//
// The texts are every units text that the system serves: those of the
// default property sources (--defprop), of the stream files (--streams) and
// of plain lists, one text a line, '#' starting a comment line (--texts).
// Each text must be one that udunits2 reads. For every ordered pair of them
// that converts, the table holds udunits2's converter as its scale and
// offset, read back from the converter itself and checked against it on a
// set of values, bit for bit; a converter that is not of that form fails the
// generation.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "hostsdk/defprop.h"
#include "hostsdk/process_spellings.h"
#include "hostsdk/slot_kinds.h"
#include "units/units_pairs.h"
#include "units/units_system.h"
#include "values/value_text.h"

namespace {

// Text -> where it was first seen, for messages.
using Texts = std::map<std::string, std::string>;

void AddText(Texts* texts, std::string_view text, const std::string& where) {
  text = hostsdk::Trim(text, hostsdk::kWhiteSpace);
  if (!text.empty()) texts->emplace(std::string(text), where);
}

// The units of a value text "V\nU", if it has any.
void AddValueTextUnits(Texts* texts, const std::string& value, const std::string& where) {
  const size_t feed = value.find('\n');
  if (feed != std::string::npos) AddText(texts, std::string_view(value).substr(feed + 1), where);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream body;
  body << in.rdbuf();
  return body.str();
}

void FromDefProp(Texts* texts, const std::vector<std::string>& files) {
  std::vector<hostsdk::DefPropObject> objects;
  hostsdk::Status status = hostsdk::ParseDefPropFiles(files, &objects);
  if (!status.ok()) throw std::runtime_error(status.message());
  for (const hostsdk::DefPropObject& object : objects) {
    for (const auto& [name, value] : object.slots) AddValueTextUnits(texts, value, object.sourceName);
  }
}

void FromStreams(Texts* texts, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const nlohmann::json stream = nlohmann::json::parse(ReadAll(file));
    for (const nlohmann::json& slot : stream.at("slots"))
      AddValueTextUnits(texts, slot.at("value").get<std::string>(), file);
  }
}

void FromLists(Texts* texts, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    std::istringstream lines(ReadAll(file));
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line[0] == '#') continue;
      AddText(texts, line, file);
    }
  }
}

// Where the texts come from, by the option that names their files. A further
// source of units texts is one entry here, or in kSdkTexts.
const std::map<std::string, std::function<void(Texts*, const std::vector<std::string>&)>> kTextSources = {
    {"--defprop", FromDefProp},
    {"--streams", FromStreams},
    {"--texts", FromLists},
};

// Units texts that the SDK itself holds, by what holds them: a table of the
// SDK's is one entry.
std::vector<std::string> SlotKindsUnits() {
  std::vector<std::string> texts;
  for (const hostsdk::DimensionUnits& dimension : hostsdk::Dimensions()) {
    texts.emplace_back(dimension.reference);
    for (std::string_view units : dimension.offered) texts.emplace_back(units);
  }
  return texts;
}

std::vector<std::string> ProcessSpellings() {
  std::vector<std::string> texts;
  for (const hostsdk::ProcessSpelling& spelling : hostsdk::kProcessSpellings) texts.emplace_back(spelling.symbol);
  for (const hostsdk::GaugeSpelling& gauge : hostsdk::kGaugeSpellings) texts.emplace_back(gauge.symbol);
  return texts;
}

const std::vector<std::pair<std::string, std::function<std::vector<std::string>()>>> kSdkTexts = {
    {"the slot kinds' unit lists", SlotKindsUnits},
    {"the process spellings", ProcessSpellings},
};

// Values on which a converter and its scale and offset must agree bit for
// bit: zero (the offset), signs, the rounding cases of offsets and factors,
// magnitudes far apart.
// The units service reads a converter's offset at 0, 1 and 2.
constexpr double kProbes[] = {0.0,   -0.0, 1.0, 2.0, -1.0,  25.0, -40.0,   3.987,  -3.987, 100.0,  212.0,
                              273.15, 1e-3, 1e-9, 1e6, 1e12, -1e15, 0.1, 1.0 / 3, 5193.0, 14.7, 101.325};

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The scale and offset of a converter that computes value * scale + offset,
// or false when it computes something else.
bool ScaleAndOffset(const hostsdk::UnitConverter* converter, double* scale, double* offset) {
  const double b = cv_convert_double(converter, 0.0);
  double a = cv_convert_double(converter, 1.0);
  if (b != 0) {
    // value * scale for a value so large that the offset is below a quarter
    // of the product's last place, so that the sum rounds to the product.
    const double estimate = a - b;
    if (estimate == 0 || !std::isfinite(estimate) || !std::isfinite(b)) return false;
    const double x = std::ldexp(1.0, std::ilogb(b) - std::ilogb(estimate) + 60);
    a = cv_convert_double(converter, x) / x;
  }
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  for (double value : kProbes) {
    if (!SameBits(hostsdk::units_pairs::ApplyScaleAndOffset(value, a, b), cv_convert_double(converter, value)))
      return false;
  }
  *scale = a;
  *offset = b;
  return true;
}

// A C++ string literal of text (octal escapes: a hex escape would swallow
// the letters after it).
std::string Literal(const std::string& text) {
  std::string literal = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      literal += '\\';
      literal += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      literal += escape;
    } else {
      literal += static_cast<char>(c);
    }
  }
  return literal + "\"";
}

std::string HexDouble(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", value);
  return buffer;
}

void WriteIfChanged(const std::string& path, const std::string& content) {
  std::ifstream existing(path, std::ios::binary);
  if (existing) {
    std::ostringstream body;
    body << existing.rdbuf();
    if (body.str() == content) return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error(path + ": cannot be written");
}

int Run(int argc, char** argv) {
  if (argc < 3) {
    std::cerr
        << "usage: units_pair_table SOURCE_OUT TEXTS_OUT [--defprop FILE...] [--streams FILE...] [--texts FILE...]\n";
    return 2;
  }
  std::map<std::string, std::vector<std::string>> files;
  std::string option;
  for (int i = 3; i < argc; ++i) {
    if (kTextSources.count(argv[i])) {
      option = argv[i];
    } else if (option.empty()) {
      std::cerr << "units_pair_table: " << argv[i] << " follows no option\n";
      return 2;
    } else {
      files[option].push_back(argv[i]);
    }
  }
  Texts texts;
  for (const auto& [name, read] : kTextSources) read(&texts, files[name]);
  for (const auto& [holder, list] : kSdkTexts) {
    for (const std::string& text : list()) AddText(&texts, text, holder);
  }

  std::string reason;
  std::unique_ptr<hostsdk::UnitSystem> system = hostsdk::UnitSystem::Load(nullptr, &reason);
  if (!system) throw std::runtime_error("the unit system cannot be loaded: " + reason);
  std::vector<std::string> sorted;
  for (const auto& [text, where] : texts) {
    hostsdk::UnitConverter* identity = nullptr;
    if (system->MakeConverter(text, text, &identity, &reason) != hostsdk::UnitSystem::Outcome::kConverter)
      throw std::runtime_error(where + ": units \"" + text + "\" are not units to udunits2: " + reason);
    hostsdk::FreeConverter(identity);
    sorted.push_back(text);
  }
  std::sort(sorted.begin(), sorted.end());  // by bytes, as the table is searched

  std::string source =
      "// Generated by units_pair_table from the udunits2 build's unit system; do not edit.\n"
      "#include \"units/units_pairs.h\"\n\nnamespace hostsdk::units_pairs {\n\nextern const char* const kTexts[] = {\n";
  for (const std::string& text : sorted) source += "    " + Literal(text) + ",\n";
  source += "};\nextern const std::size_t kTextCount = " + std::to_string(sorted.size()) +
            ";\n\n// from, to, scale, offset\nextern const Pair kPairs[] = {\n";
  size_t pairs = 0;
  for (size_t from = 0; from < sorted.size(); ++from) {
    for (size_t to = 0; to < sorted.size(); ++to) {
      hostsdk::UnitConverter* converter = nullptr;
      if (system->MakeConverter(sorted[from], sorted[to], &converter, &reason) !=
          hostsdk::UnitSystem::Outcome::kConverter)
        continue;  // does not convert
      double scale = 0, offset = 0;
      const bool linear = ScaleAndOffset(converter, &scale, &offset);
      hostsdk::FreeConverter(converter);
      if (!linear) {
        throw std::runtime_error("udunits2 converts \"" + sorted[from] + "\" into \"" + sorted[to] +
                                 "\" otherwise than by a scale and an offset");
      }
      source += "    {" + std::to_string(from) + ", " + std::to_string(to) + ", " + HexDouble(scale) + ", " +
                HexDouble(offset) + "},\n";
      ++pairs;
    }
  }
  source += "};\nextern const std::size_t kPairCount = " + std::to_string(pairs) +
            ";\n\n}  // namespace hostsdk::units_pairs\n";
  std::string list;
  for (const std::string& text : sorted) list += text + "\n";
  WriteIfChanged(argv[1], source);
  WriteIfChanged(argv[2], list);
  std::cout << "units_pair_table: " << sorted.size() << " texts, " << pairs << " pairs that convert\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "units_pair_table: " << e.what() << "\n";
    return 1;
  }
}
