// Parser of the default property source format (hostsdk/defprop.h).
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "defprop_parse.h"
#include "hostsdk/defprop.h"
#include "values/value_text.h"

namespace hostsdk {

namespace {

// Source lines, names and values are trimmed of all white space.
std::string_view TrimSource(std::string_view text) { return Trim(text, kWhiteSpace); }

// The number in front of a value's units: finite, nothing trimmed.
bool IsDecimal(std::string_view text) {
  double number = 0;
  return ParseNumber(text, number, {.allowNonFinite = false, .trimBlanks = false});
}

// Messages read "source:line: message", so every parse error points at the place to edit.
Status Fail(const std::string& source, int line, const std::string& message) {
  return Status::InvalidInput(source + ":" + std::to_string(line) + ": " + message);
}

// Where each object was declared and where its "inherits" line is, for
// messages about parents.
struct Site {
  std::string source;
  // Lines are counted from 1, so 0 in inheritsLine means that no "inherits" line has been met for
  // the object yet.
  int headerLine = 0;
  int inheritsLine = 0;
};

// Splits the body of one source into objects, appending to objects.
Status ParseOne(const DefPropSource& source, std::vector<DefPropObject>& objects,
                       std::map<std::string, Site>& sites) {
  std::set<std::string> slotNames;  // of the current object
  bool inObject = false;
  int lineNo = 0;
  size_t pos = 0;
  const std::string& text = source.text;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = TrimSource(std::string_view(text).substr(pos, end - pos));
    // For a last line without a newline end is text.size(), so pos lands one past it and the loop
    // stops.
    pos = end + 1;
    ++lineNo;
    // The line is counted before this skip, so blank and comment lines keep the reported numbers
    // in step with the source. A '#' starts a comment only as the first non-blank character.
    if (line.empty() || line.front() == '#') continue;

    if (line.front() == '[') {
      // A lone "[" fails here too, so the line has at least two characters when size() - 2 is
      // taken below; "[]" gives an empty name.
      if (line.back() != ']') return Fail(source.name, lineNo, "object header without closing ']'");
      std::string name(TrimSource(line.substr(1, line.size() - 2)));
      if (name.empty()) return Fail(source.name, lineNo, "empty object name");
      // emplace leaves an existing entry alone, so on a duplicate "it" still holds the first
      // declaration. The map is shared by all sources of a parse, so a name must be unique across
      // them.
      auto [it, fresh] = sites.emplace(name, Site{source.name, lineNo, 0});
      if (!fresh) {
        return Fail(source.name, lineNo,
                    "duplicate object \"" + name + "\" (first at " + it->second.source + ":" +
                        std::to_string(it->second.headerLine) + ")");
      }
      DefPropObject object;
      object.name = std::move(name);
      object.sourceName = source.name;
      object.line = lineNo;
      objects.push_back(std::move(object));
      slotNames.clear();
      inObject = true;
      continue;
    }

    // The first '=' splits the line, so a value may itself contain '='.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return Fail(source.name, lineNo, "line without '='");
    if (!inObject) return Fail(source.name, lineNo, "slot outside an object (no [OBJECT NAME] before it)");
    std::string key(TrimSource(line.substr(0, eq)));
    std::string_view value = TrimSource(line.substr(eq + 1));
    if (key.empty()) return Fail(source.name, lineNo, "empty slot name");
    // The reference stays valid for the rest of this pass, since objects grows only at a header
    // line.
    DefPropObject& object = objects.back();

    // The parent is kept apart from the slots and only recorded here. It may be declared later or
    // in another source, so ParseDefPropSources checks it once everything is parsed.
    if (key == "inherits") {
      if (value.empty()) return Fail(source.name, lineNo, "empty parent name");
      Site& site = sites[object.name];
      if (site.inheritsLine != 0) {
        return Fail(source.name, lineNo,
                    "second \"inherits\" in \"" + object.name + "\" (first at line " +
                        std::to_string(site.inheritsLine) + ")");
      }
      site.inheritsLine = lineNo;
      object.parent = std::string(value);
      continue;
    }

    if (value.empty()) return Fail(source.name, lineNo, "empty value for slot \"" + key + "\"");
    // Only a value that starts with a number and a blank has units: "5 kPa # note" is refused,
    // while "see #4" passes as text because "see" is no number.
    size_t blank = value.find_first_of(" \t");
    if (blank != std::string_view::npos && IsDecimal(value.substr(0, blank)) &&
        value.find('#') != std::string_view::npos) {
      return Fail(source.name, lineNo, "'#' in the units of \"" + key + "\" (comments go on lines of their own)");
    }
    if (!slotNames.insert(key).second) {
      return Fail(source.name, lineNo, "duplicate slot \"" + key + "\" in \"" + object.name + "\"");
    }
    // The key is moved away here, after its last use in a message. slotLines gets one entry for
    // each slot, so the same index serves both lists.
    object.slots.emplace_back(std::move(key), DefPropValueText(std::string(value)));
    object.slotLines.push_back(lineNo);
  }
  return {};
}

}  // namespace

// Puts a line feed between a number and its units: "5  kPa m" becomes "5\nkPa m". Text whose first
// word is no number, such as "two words", comes back trimmed but otherwise unchanged.
std::string DefPropValueText(const std::string& value) {
  std::string_view v = TrimSource(value);
  size_t blank = v.find_first_of(" \t");
  if (blank == std::string_view::npos) return std::string(v);  // lone number or one-word text
  std::string_view number = v.substr(0, blank);
  if (!IsDecimal(number)) return std::string(v);
  return std::string(number) + "\n" + std::string(TrimSource(v.substr(blank)));
}

// Parses every source first, then checks parents and cycles over the whole set. The output is
// replaced only on success, and a null objects makes the call a pure check.
Status ParseDefPropSources(const std::vector<DefPropSource>& sources,
                                  std::vector<DefPropObject>* objects) {
  std::vector<DefPropObject> parsed;
  std::map<std::string, Site> sites;
  for (const DefPropSource& source : sources) {
    Status status = ParseOne(source, parsed, sites);
    if (!status.ok()) return status;
  }

  // The pointers refer to elements of parsed, which must not grow or be moved from until the
  // checks below are done.
  std::map<std::string, const DefPropObject*> byName;
  for (const DefPropObject& object : parsed) byName[object.name] = &object;
  for (const DefPropObject& object : parsed) {
    if (object.parent.empty()) continue;
    const Site& site = sites[object.name];
    if (!byName.count(object.parent)) {
      return Fail(site.source, site.inheritsLine, "unknown parent \"" + object.parent + "\"");
    }
  }
  // Every parent exists, so a walk from each object either ends at a root or
  // comes back to an object already on its path.
  for (const DefPropObject& object : parsed) {
    // With A inheriting B, B inheriting C and C inheriting B, the walk from A meets B twice and
    // breaks, as A is not on the cycle. The walk from B then comes back to B and reports it at B's
    // "inherits" line. Without seen, the walk from A would never end.
    std::set<std::string> seen{object.name};
    const DefPropObject* at = &object;
    while (!at->parent.empty()) {
      if (at->parent == object.name) {
        const Site& site = sites[object.name];
        return Fail(site.source, site.inheritsLine, "inheritance cycle through \"" + object.name + "\"");
      }
      if (!seen.insert(at->parent).second) break;  // a cycle above; reported at its own members
      at = byName[at->parent];
    }
  }
  if (objects) *objects = std::move(parsed);
  return {};
}

namespace defprop {

// Stops at the first path that fails; the sources appended before it stay in the output.
Status ReadSources(const std::vector<std::string>& sourcePaths, std::vector<DefPropSource>* sources) {
  for (const std::string& path : sourcePaths) {
    std::error_code ec;
    // The error_code overload does not throw; a failed check counts as "not a directory" and
    // leaves the verdict to the open below.
    if (std::filesystem::is_directory(path, ec)) return Status::InvalidInput(path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::InvalidInput(path + ": cannot be read");
    std::ostringstream body;
    body << in.rdbuf();
    if (in.bad()) return Status::InvalidInput(path + ": cannot be read");
    sources->push_back({path, body.str()});
  }
  return {};
}

}  // namespace defprop

Status ReadDefPropFiles(const std::vector<std::string>& sourcePaths, std::vector<DefPropSource>* sources) {
  return defprop::ReadSources(sourcePaths, sources);
}

Status ParseDefPropFiles(const std::vector<std::string>& sourcePaths,
                                std::vector<DefPropObject>* objects) {
  std::vector<DefPropSource> sources;
  Status status = defprop::ReadSources(sourcePaths, &sources);
  if (!status.ok()) return status;
  return ParseDefPropSources(sources, objects);
}

}  // namespace hostsdk
