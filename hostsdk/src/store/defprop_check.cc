// Content checks of default property sources (hostsdk/defprop.h): what the
// hooks and the host would make of each slot, said at its line before a
// store is built.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "host/zev_slot.h"
#include "hostsdk/closest_texts.h"
#include "hostsdk/components.h"
#include "hostsdk/defprop.h"
#include "hostsdk/slot_kinds.h"

namespace hostsdk {

namespace {

using Kind = SetPropertyKind;

// Names are matched byte for byte, so case and spacing count. The kind chooses the check that
// Checker::Slot runs on the value, and a slot whose name is not listed here is reported as unread.
constexpr SetProperty kSetProperties[] = {
    {"VAPOR FRACTION", Kind::kFraction, false},
    {"SOLID FRACTION", Kind::kFraction, false},
    {"TEMPERATURE", Kind::kQuantity, false},
    {"PRESSURE", Kind::kQuantity, false},
    {"SOLID MASS FLOW", Kind::kQuantity, false},
    {"LIQUID MASS FLOW", Kind::kQuantity, false},
    {"VAPOR MASS FLOW", Kind::kQuantity, false},
    {"SOLID MASS DENSITY", Kind::kQuantity, false},
    {"LIQUID MASS DENSITY", Kind::kQuantity, false},
    {"VAPOR MASS DENSITY", Kind::kQuantity, false},
    {"LIQUID CONDUCTIVITY", Kind::kQuantity, false},
    {"VAPOR CONDUCTIVITY", Kind::kQuantity, false},
    {"LIQUID VISCOSITY", Kind::kQuantity, false},
    {"VAPOR VISCOSITY", Kind::kQuantity, false},
    {"LIQUID SPECIFIC HEAT CAPACITY", Kind::kQuantity, false},
    {"VAPOR SPECIFIC HEAT CAPACITY", Kind::kQuantity, false},
    {"SURFACE TENSION", Kind::kQuantity, false},
    {"MOLECULAR WEIGHT", Kind::kQuantity, true},
    {"FORMULA", Kind::kFormula, true},
    {"SOURCE", Kind::kText, true},
};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A number written with a comma in it ("1,01325", "1,013.25"): digits, at
// least one comma, perhaps points, an optional sign in front.
bool IsCommaNumber(std::string_view token) {
  // The sign is dropped first, then one digit and one comma are enough: "-1,5" passes, while ","
  // has no digit, "1.5" no comma, and "1,0e5" fails at the letter.
  if (!token.empty() && (token.front() == '+' || token.front() == '-')) token.remove_prefix(1);
  bool digit = false, comma = false;
  for (char c : token) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == ',') {
      comma = true;
    } else if (c != '.') {
      return false;
    }
  }
  return digit && comma;
}

// What a comma number reads as with a decimal point, when that is plain: one
// comma and no point.
std::string WithPoint(std::string_view text) {
  // Works on the whole value text, units included: "1,01325 bar" becomes "1.01325 bar". "1,013.25"
  // and "1,013,250" come back unchanged, since their commas could be separators.
  std::string out(text);
  const size_t comma = out.find(',');
  if (comma != std::string::npos && out.find(',', comma + 1) == std::string::npos &&
      out.find('.') == std::string::npos) {
    out[comma] = '.';
  }
  return out;
}

class Checker {
 public:
  // The checker appends to the caller's vector, which must not be null and must outlive it.
  explicit Checker(std::vector<DefPropFinding>* findings) : findings_(findings) {}

  void Slot(const DefPropObject& object, size_t i) {
    const std::string& name = object.slots[i].first;
    const std::string& text = object.slots[i].second;
    // An object with fewer line numbers than slots falls back on the line of its header.
    const int line = i < object.slotLines.size() ? object.slotLines[i] : object.line;
    // An unknown name yields one finding about the name, and its value is not checked at all.
    const SetProperty* property = FindSetProperty(name);
    if (!property) {
      Unread(object, line, name);
      return;
    }
    switch (property->kind) {
      case Kind::kFraction: Fraction(object, line, name, text); break;
      case Kind::kQuantity: Quantity(object, line, name, text); break;
      case Kind::kFormula: Formula(object, line, text); break;
      case Kind::kText: break;
    }
  }

  // A default set's phase case: both fractions, its own or inherited.
  void PhaseCase(const DefPropObject& set, const std::map<std::string, const DefPropObject*>& byName) {
    std::vector<std::string_view> missing;
    // Only presence is tested here, so a bad value gives one finding, from Fraction, and not a
    // second one for each set that inherits it.
    for (const char* fraction : {"VAPOR FRACTION", "SOLID FRACTION"}) {
      // A fraction that is there but no number is found where it is written.
      if (!Resolve(set, fraction, byName)) missing.push_back(fraction);
    }
    if (missing.empty()) return;
    Add(set, set.line,
        Quoted(set.name) +
            (missing.size() == 2 ? std::string(" has neither VAPOR FRACTION nor SOLID FRACTION")
                                 : " has no " + std::string(missing[0])) +
            ", of its own or inherited: its phase case cannot be decided, and picking it clears the earlier "
            "defaults and fills none");
  }

 private:
  void Add(const DefPropObject& object, int line, std::string message) {
    findings_->push_back({object.sourceName, line, std::move(message)});
  }

  void Unread(const DefPropObject& object, int line, const std::string& name) {
    std::vector<std::string_view> names;
    for (const SetProperty& p : DefaultSetProperties()) names.push_back(p.name);
    std::vector<std::string_view> closest;
    // ClosestTexts answers with indexes into names, so they are turned back into texts through
    // that same vector.
    for (size_t at : ClosestTexts(name, names, 3)) closest.push_back(names[at]);
    Add(object, line,
        Quoted(name) + " is read by neither a hook nor the host" +
            (closest.empty() ? std::string() : "; the closest property: " + AlternativesText(closest)));
  }

  // Units are tested first, so that a number with units is told about those and not about its
  // range. The range test is written as a negation so that a NaN fails it too; 0 and 1 themselves
  // pass.
  void Fraction(const DefPropObject& object, int line, const std::string& name, const std::string& text) {
    const CzevSlot value(text.c_str());
    if (value.IsNumber() && value.HasUnits()) {
      Add(object, line, Quoted(name) + ": a fraction takes no units: " + Quoted(Shown(text)));
    } else if (!value.IsNumber() || !(value.Number() >= 0 && value.Number() <= 1)) {
      Add(object, line, Quoted(name) + ": " + Quoted(Shown(text)) + " is not a number from 0 to 1");
    }
  }

  void Quantity(const DefPropObject& object, int line, const std::string& name, const std::string& text) {
    // A property for which SlotDimension has no answer is passed over silently, as there are no
    // units to hold it to.
    const std::optional<Dimension> dimension = SlotDimension(name);
    if (!dimension) return;
    const DimensionUnits& expected = UnitsOf(*dimension);
    const CzevSlot value(text.c_str());
    if (!value.IsNumber()) {
      // The first word alone is judged, so units after a blank do not hide a comma number: "1,5
      // bar" gives the token "1,5". Without a blank, find_first_of returns npos and the token is
      // the whole text.
      const std::string_view token = std::string_view(text).substr(0, text.find_first_of(" \t"));
      if (IsCommaNumber(token)) {
        Add(object, line,
            Quoted(name) + ": " + Quoted(text) + " is no number: numbers take a decimal point and no separators (" +
                WithPoint(text) + ")");
      } else {
        Add(object, line, Quoted(name) + ": " + Quoted(Shown(text)) + " is not a number");
      }
      return;
    }
    // A bare number is a finding even where its size is plausible, because nothing says which
    // units were meant.
    if (!value.HasUnits()) {
      Add(object, line,
          Quoted(name) + ": the number " + text + " has no units; a " + std::string(expected.name) +
              " needs them (" + std::string(expected.reference) + ", say)");
      return;
    }
    const std::string units = value.Units().Text();
    // From here the cases go from the most exact message to the least: units of another dimension
    // are named as such, units that are known but have no listed dimension come next, and unknown
    // ones get suggestions from the expected dimension.
    if (IsUnitsOf(units, *dimension)) return;
    if (const std::optional<Dimension> other = DimensionOfUnits(units)) {
      Add(object, line,
          Quoted(name) + ": " + Quoted(units) + " are units of " + std::string(UnitsOf(*other).name) + ", not of " +
              std::string(expected.name));
    } else if (IsKnownUnits(units)) {
      Add(object, line, Quoted(name) + ": " + Quoted(units) + " are not units of " + std::string(expected.name));
    } else {
      const std::vector<std::string_view> closest = ClosestUnits(units, *dimension);
      Add(object, line,
          Quoted(name) + ": the units service does not know the units " + Quoted(units) +
              (closest.empty() ? std::string() : "; the closest of " + std::string(expected.name) + ": " +
                                                     AlternativesText(closest)));
    }
  }

  void Formula(const DefPropObject& object, int line, const std::string& text) {
    // FormulaWeight gives NaN for whatever it cannot read, so this one test covers plain formulas
    // and mixtures alike. "0.79 N2 + 0.2 O2" is a finding too, since its fractions sum to 0.99 and
    // not 1.
    if (std::isnan(FormulaWeight(text.c_str()))) {
      Add(object, line,
          "\"FORMULA\": " + Quoted(text) +
              " cannot be read as a formula (element symbols with counts and parentheses, such as C3H8 or "
              "Ca(OH)2, or mole fractions of such joined by +)");
    }
  }

  // A value text as its source line gave it: "25 C" for "25\nC".
  static std::string Shown(const std::string& text) {
    std::string out = text;
    // Only the first line feed, the one between number and units, becomes a blank.
    const size_t feed = out.find('\n');
    if (feed != std::string::npos) out[feed] = ' ';
    return out;
  }

  static const std::string* Resolve(const DefPropObject& object, const std::string& slot,
                                    const std::map<std::string, const DefPropObject*>& byName) {
    // Walks from the set up through its parents, and the nearest definition wins. Inserting into
    // seen fails on a name already visited, which ends the walk when parents form a loop. A parent
    // that is not among the parsed objects ends it as well, and the result is then null.
    std::set<std::string> seen;
    for (const DefPropObject* at = &object; at && seen.insert(at->name).second;) {
      for (const auto& [name, value] : at->slots) {
        if (name == slot) return &value;
      }
      if (at->parent.empty()) break;
      auto parent = byName.find(at->parent);
      at = parent == byName.end() ? nullptr : parent->second;
    }
    return nullptr;
  }

  std::vector<DefPropFinding>* findings_;
};

}  // namespace

// The span and the pointers from FindSetProperty refer to the static table, so they stay valid for
// the whole run.
std::span<const SetProperty> DefaultSetProperties() { return kSetProperties; }

const SetProperty* FindSetProperty(std::string_view name) {
  for (const SetProperty& p : kSetProperties) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Gives "source:line: message", the form that compilers use for their diagnostics.
std::string FindingText(const DefPropFinding& finding) {
  return finding.source + ":" + std::to_string(finding.line) + ": " + finding.message;
}

Status CheckDefPropSources(const std::vector<DefPropSource>& sources, std::vector<DefPropFinding>* findings) {
  std::vector<DefPropObject> objects;
  Status status = ParseDefPropSources(sources, &objects);
  // Sources that do not parse give the parser's status alone, and *findings keeps what it held.
  // Findings themselves are no error: the status is then still OK, so callers must look at the
  // vector.
  if (!status.ok()) return status;
  std::vector<DefPropFinding> found;
  Checker checker(&found);
  std::map<std::string, const DefPropObject*> byName;
  // The map holds pointers into objects, which must not grow or be reordered while the checks run.
  // It is filled before any check, so a set may inherit from one that comes later.
  for (const DefPropObject& object : objects) byName[object.name] = &object;
  for (const DefPropObject& object : objects) {
    for (size_t i = 0; i < object.slots.size(); ++i) checker.Slot(object, i);
    // Only sets for which ComponentOfSet finds a component need a phase case; others, such as a
    // shared parent, may leave the fractions out.
    if (!ComponentOfSet(object.name).empty()) checker.PhaseCase(object, byName);
  }
  // In source order: a set's own finding (at its header) before its slots'.
  std::map<std::string, size_t> order;
  // emplace keeps the first position when two sources share a name.
  for (size_t i = 0; i < sources.size(); ++i) order.emplace(sources[i].name, i);
  // PhaseCase adds its finding after those of the set's slots, and sorting by line moves it ahead
  // of them. The sort is stable, so findings on one line stay in the order they were made.
  std::stable_sort(found.begin(), found.end(), [&](const DefPropFinding& a, const DefPropFinding& b) {
    const size_t sa = order[a.source], sb = order[b.source];
    return sa != sb ? sa < sb : a.line < b.line;
  });
  if (findings) *findings = std::move(found);
  return {};
}

}  // namespace hostsdk
