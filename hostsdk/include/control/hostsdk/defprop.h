// Stand-in host control of the default property store: parsing its text
// source, building the SQLite store from it, and listing a store's objects.
//
// Source format, one statement a line:
//   # comment               comment lines and blank lines are ignored
//   [OBJECT NAME]           starts an object (blanks around the name trimmed)
//   inherits = PARENT NAME  the object's one parent (at most once per object)
//   SLOT NAME = VALUE       slot name: the text before the first '=', trimmed
// A value that is a decimal number followed by blanks and units is stored as
// the value text "number\nunits" ("25 C" -> "25\nC"); a lone number as the
// number; anything else as the trimmed text. There are no inline comments: a
// '#' after a value is part of it (a number's units may not hold one, so a
// stray comment after a figure is refused rather than taken as units).
//
// Refused, as "file:line: message", with nothing written: a statement outside
// an object, a line without '=', an empty name or value, a duplicate object
// or slot, a second "inherits", an unknown parent, an inheritance cycle.
//
// All functions report through Status and never throw. They keep no
// state and are safe to call from several threads on different stores.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostsdk/status.h"

namespace hostsdk {

// One source text; name is what messages call it (a file path or a label).
struct DefPropSource {
  std::string name;
  std::string text;
};

// One object as parsed. Slots keep the order of the source; values are value
// texts as the store holds them.
struct DefPropObject {
  std::string name;
  std::string parent;  // empty: no parent
  std::vector<std::pair<std::string, std::string>> slots;
  std::string sourceName;
  int line = 0;  // line of the object's header
};

// The value text that the store keeps for a source value (see above).
std::string DefPropValueText(const std::string& value);

// Parses sources, checking names, parents and cycles across all of them;
// objects (may be null) receives the objects of all sources in order.
Status ParseDefPropSources(const std::vector<DefPropSource>& sources,
                                  std::vector<DefPropObject>* objects);
// Reads the files and parses them as above.
Status ParseDefPropFiles(const std::vector<std::string>& sourcePaths,
                                std::vector<DefPropObject>* objects);

// Builds the store at storePath from the sources. The store is written to a
// temporary file beside storePath and renamed into place, so a failed build
// leaves an existing store as it was and never a half store.
Status BuildDefPropStore(const std::vector<std::string>& sourcePaths, const std::string& storePath);
Status BuildDefPropStoreFromSources(const std::vector<DefPropSource>& sources,
                                           const std::string& storePath);
// One source text, called "<text>" in messages.
Status BuildDefPropStoreFromText(const std::string& text, const std::string& storePath);

enum class PhaseCase { kUnknown, kSolid, kLiquid, kVapor };
// "solid", "liquid", "vapor" or "unknown".
const char* PhaseCaseName(PhaseCase phase);

// The phase case of a set from its "VAPOR FRACTION" and "SOLID FRACTION"
// numbers: solid when the solid fraction is 1, else liquid when the vapor
// fraction is 0, else vapor; unknown when either is not a number. The rule by
// which the primary fluid component hook fills a stream; the module keeps its
// own copy, since it builds against the platform headers alone.
PhaseCase PhaseCaseOfFractions(std::optional<double> vaporFraction, std::optional<double> solidFraction);

// The object that holds a component's default property set:
// "<COMPONENT> - Default".
std::string DefaultSetName(std::string_view component);
// The component whose default property set an object of that name holds;
// empty for any other object (a shared parent that sets inherit from).
std::string ComponentOfSet(std::string_view objectName);

struct DefPropEntry {
  std::string name;
  std::string component;  // ComponentOfSet(name): empty for a shared parent
  PhaseCase phase = PhaseCase::kUnknown;
  // Resolved value texts ("25\nC"), empty when the object has none.
  std::string temperature;
  std::string pressure;
  std::string source;  // "SOURCE": where the set's figures come from; no hook reads it
};

// Lists the objects of the store at storePath by name, each resolved as the
// object store resolves it for the hooks (inheritance included), with its
// phase case from its fractions read as slot numbers and its "TEMPERATURE",
// "PRESSURE" and "SOURCE". Opens the store read-only.
Status ListDefPropObjects(const std::string& storePath, std::vector<DefPropEntry>* entries);

// Closes the calling thread's store connections and forgets the objects read
// through them, so that its next read opens and checks the store afresh (for
// benchmarks of a first read; the cache keeps itself fresh otherwise).
void DropStoreConnections();

}  // namespace hostsdk
