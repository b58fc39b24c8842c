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
// Checked, as findings "file:line: message" that a build may warn of or
// refuse (CheckDefPropSources): a property that neither a hook nor the host
// reads (DefaultSetProperties), with the closest name; units that the units
// service does not know or that are not of the property's dimension
// (slot_kinds.h), with the closest offered ones; a quantity that is no number
// (a decimal comma said so), or a number without units; a fraction that is
// not a number from 0 to 1, or that has units; a formula that cannot be read;
// a default set ("<COMPONENT> - Default") whose phase case cannot be decided
// from its fractions, its own or inherited.
//
// All functions report through Status and never throw. They keep no
// state and are safe to call from several threads on different stores.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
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
  std::vector<int> slotLines;  // the source line of each slot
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

// Reads the files, each named by its path.
Status ReadDefPropFiles(const std::vector<std::string>& sourcePaths, std::vector<DefPropSource>* sources);

// What a default property set may hold, and who reads it: the fractions and
// the phase properties that the primary fluid component hook reads, and what
// the host reads ("SOURCE" for its listing; "MOLECULAR WEIGHT", else
// "FORMULA", for the physical-property library). A quantity's dimension is
// its slot's (slot_kinds.h).
enum class SetPropertyKind { kFraction, kQuantity, kText, kFormula };
struct SetProperty {
  std::string_view name;
  SetPropertyKind kind;
  bool readByHost;  // false: a hook reads it
};
std::span<const SetProperty> DefaultSetProperties();
// The entry for a property name, null for a name that nobody reads.
const SetProperty* FindSetProperty(std::string_view name);

// A content finding of the checks above, at a line of a source.
struct DefPropFinding {
  std::string source;
  int line = 0;
  std::string message;
};
// "file:line: message"
std::string FindingText(const DefPropFinding& finding);

// Parses sources (a refusal comes back as the status, as from
// ParseDefPropSources) and checks what they hold: findings receives each
// finding, in source order. Asks the units service for every units text.
Status CheckDefPropSources(const std::vector<DefPropSource>& sources, std::vector<DefPropFinding>* findings);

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

// The same objects, in the same order, handed to visit one at a time as the
// store is read (once, in one read transaction), with memory that does not
// grow with the store: a listing of any size. The entry is valid during the
// call only; visit answers false to stop the listing (which is then no
// failure).
Status VisitDefPropObjects(const std::string& storePath, const std::function<bool(const DefPropEntry&)>& visit);

// Which object of objectName's inheritance gives it slot, as the object
// store resolves a slot for the hooks: the object itself, else its nearest
// ancestor that holds the slot (at most defprop::kMaxDepth objects, the
// chain cut at a missing parent). found false, with no failure, when none
// does or there is no such object. Opens the store read-only.
struct DefPropFigure {
  std::string holder;     // the object that holds the slot
  std::string valueText;  // its value text there ("25\nC")
};
Status FindDefPropSlot(const std::string& storePath, const std::string& objectName, const std::string& slot,
                       DefPropFigure* figure, bool* found);
// How many objects of the store are default property sets (ComponentOfSet
// names a component) and how many are shared parents: a read of the names
// alone.
Status CountDefPropObjects(const std::string& storePath, size_t* sets, size_t* parents);

// The components whose default property sets the store at storePath holds,
// by name, without reading the sets: for the closest names to one it lacks.
Status ListDefPropComponents(const std::string& storePath, std::vector<std::string>* components);

// Closes the calling thread's store connections and forgets the objects read
// through them, so that its next read opens and checks the store afresh (for
// benchmarks of a first read; the cache keeps itself fresh otherwise).
void DropStoreConnections();

}  // namespace hostsdk
