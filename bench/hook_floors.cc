/*
 * Makes the hooks' changes to a stream's names, values and facets with property values held in
 * memory. LoadMemorySets must run first: it reads the store into the sets that FloorPfcUpdate
 * looks up by component. FloorPfcUpdate tests the guard, clears the slots marked 2006, chooses a
 * phase case and refills slots through WriteDefault, whose 2006 marker lets the next call clear
 * them again. FloorRecomputeTotal and FloorCheckTotal need no sets; they compare the total with
 * the sum of the phase flows from ReadFlows.
 */
#include "hook_floors.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/afx.h"
#include "host/compiler_util.h"
#include "host/install_registry.h"
#include "host/physprop.h"
#include "host/units.h"
#include "host/zev_facet.h"
#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "host/zev_string.h"
#include "hook_rules.h"
#include "tolvik/store_conventions.h"

namespace tolvik_bench {

namespace {

constexpr const char* kLoc = "Loc";
constexpr double kComputed = 2001;
// A cleared slot gets this marker, so a second ClearDefaulted passes over it until WriteDefault
// fills it again.
constexpr double kCleared = 2005;
constexpr double kDefaulted = 2006;
constexpr const char* kTotal = "TOTAL MASS FLOW";

// A marker write: the facet set to code, the slot's blob read, the facet put
// in and the blob stored back with tag 0.
bool WriteMarker(const CStrList* names, CStrList* facets, const char* name, double code, CzevFacet& facet,
                 CzevString& blob, bool checkValid, bool skipEmptyBlob) {
  facet.SetValue(code, nullptr);
  if (checkValid && !facet.IsValid()) return false;
  uint32_t index = 0;
  if (!names->GetIndex(name, index)) return false;
  blob = facets->GetTextAt(index);
  // Only the molecular weight of a solid asks for this: a slot whose blob is empty then keeps its
  // value unmarked.
  if (skipEmptyBlob && blob.IsEmpty()) return false;
  if (!CzevGUILib::AddValueToFacetBlob(kLoc, blob, facet)) return false;
  facets->SetAt(index, blob.Text(), 0);
  return true;
}

// The guard's test of one slot: a number with units under a numeric marker
// other than 2006.
bool BlocksDefaults(CStrList* names, CStrList* values, const CStrList* facets, const char* name) {
  uint64_t tag = 0;
  const CzevSlot slot(list2_get_slot_value(names, values, name, &tag), ZEV_SLOT_DEFAULT);
  uint32_t index = 0;
  if (!names->GetIndex(name, index)) return false;
  const CzevString blob(facets->GetTextAt(index));
  if (blob.IsEmpty()) return false;
  CzevFacet facet;
  const bool marker = CzevGUILib::GetValueFromFacetBlob(kLoc, blob, facet) && facet.IsNumber();
  // The marker is compared unrounded, so 2006.5 blocks here, although ClearDefaulted truncates it
  // and would count it as 2006.
  return slot.IsNumber() && slot.HasUnits() && marker && facet.Number() != kDefaulted;
}

// Walks the lists by index but writes through the name. Only the number goes: "1.5\nF" becomes
// "\nF", so the units stay for WriteDefault to convert into.
void ClearDefaulted(CStrList* names, CStrList* values, CStrList* facets) {
  CzevFacet facet;
  CzevString blob;
  const uint32_t count = names->GetLength();
  for (uint32_t i = 0; i < count; ++i) {
    const CzevString name(names->GetTextAt(i));
    if (name.IsEmpty()) continue;
    blob = facets->GetTextAt(i);
    if (!CzevGUILib::GetValueFromFacetBlob(kLoc, blob, facet) || !facet.IsValid() || !facet.IsNumber() ||
        std::trunc(facet.Number()) != kDefaulted) {
      continue;
    }
    uint64_t tag = 0;
    const CzevSlot slot(values->GetTextAt(i, &tag), ZEV_SLOT_DEFAULT);
    const std::string cleared = std::string("\n") + (slot.HasUnits() ? slot.Units().Text() : "");
    list2_modify_slot_value(names, values, name.Text(), cleared.c_str(), tag);
    WriteMarker(names, facets, name.Text(), kCleared, facet, blob, true, false);
  }
}

// One default into the slot of the same name, converted into its units.
void WriteDefault(CStrList* names, CStrList* values, CStrList* facets, const char* name, double value,
                  const std::string& units) {
  // Asked before anything is opened: the units service is closed below only if this call opened
  // it, so a caller's open session stays open.
  const bool wasOpen = units_is_open() != 0;
  if (!names->Contains(name)) return;
  uint64_t tag = 0;
  const CzevSlot slot(list2_get_slot_value(names, values, name, &tag), ZEV_SLOT_DEFAULT);
  // ClearDefaulted has already emptied the defaulted slots, so a number with units still here is
  // not an old default and is kept.
  if (slot.IsNumber() && slot.HasUnits()) return;
  const CzevString target = slot.IsText() ? slot.Text() : slot.IsList() ? CzevString(slot.List().GetTextAt(1)) : "";
  // Without target units the value goes in unconverted.
  if (!target.IsBlank()) {
    if (!wasOpen) units_open();
    char reason[128] = {};
    double converted = 0;
    const int adjusted = units_adjust(units.c_str(), target.Text(), &value, &converted, reason, "", "b");
    if (!wasOpen) units_close();
    // A failed conversion leaves the slot's value and marker as they were.
    if (!adjusted || !std::isfinite(converted)) return;
    value = converted;
  }
  char number[256] = {};
  compiler_float_to_string(value, number);
  size_t length = std::strlen(number);
  while (length > 0 && std::isspace(static_cast<unsigned char>(number[length - 1]))) number[--length] = '\0';
  if (!list2_add_slot_value(names, values, name, number, 0)) return;
  CzevFacet facet;
  CzevString blob;
  WriteMarker(names, facets, name, kDefaulted, facet, blob, false, false);
}

double MassFlow(CStrList* names, CStrList* values, const char* name) {
  uint64_t tag = 0;
  const CzevSlot slot(list2_get_slot_value(names, values, name, &tag), ZEV_SLOT_DEFAULT);
  if (!slot.IsNumber()) return 0;
  return slot.Number() < 0 ? 0 : slot.Number();
}

struct Flows {
  double total;
  double phases;
};

Flows ReadFlows(CStrList* names, CStrList* values) {
  const double total = MassFlow(names, values, kTotal);
  const double liquid = MassFlow(names, values, "LIQUID MASS FLOW");
  const double vapor = MassFlow(names, values, "VAPOR MASS FLOW");
  const double solid = MassFlow(names, values, "SOLID MASS FLOW");
  // Floating-point addition is not associative, so another grouping could change the last bits of
  // the sum and with them the text written.
  return {total, (liquid + vapor) + solid};
}

}  // namespace

// Null when the set lacks the property. The pointer leads into numbers, so adding a property may
// invalidate it.
const MemorySet::Property* MemorySet::Find(const char* name) const {
  for (const Property& p : numbers)
    if (p.name == name) return &p;
  return nullptr;
}

MemorySets LoadMemorySets(const std::string& storePath, const std::vector<std::string>& components) {
  std::vector<const char*> wanted = {"VAPOR FRACTION", "SOLID FRACTION", kTotal};
  for (const PhaseCase* phase : {&kSolidCase, &kLiquidCase, &kVaporCase})
    wanted.insert(wanted.end(), phase->properties, phase->properties + phase->count);

  MemorySets sets;
  for (const std::string& component : components) {
    const std::string object = component + " - Default";
    const CzevSysGenericObject stored(1, storePath.c_str(), object.c_str(), 0, nullptr);
    if (!stored.IsValid()) continue;
    MemorySet& set = sets[component];
    for (const char* name : wanted) {
      // A name wanted by several phase cases is stored once. A value that is not a number is left
      // out below, and Find then answers null for it.
      if (set.Find(name)) continue;
      CzevSlot slot;
      if (!stored.GetValueWithInheritance(name, slot, nullptr) || !slot.IsNumber()) continue;
      set.numbers.push_back({name, slot.Number(), slot.HasUnits() ? slot.Units().Text() : ""});
    }
  }
  return sets;
}

int FloorPfcUpdate(CStrList* names, CStrList* values, CStrList* facets, const char* slotName,
                   CGReportCore* reportCore, const MemorySets& sets) {
  if (BlocksDefaults(names, values, facets, "TEMPERATURE") || BlocksDefaults(names, values, facets, "PRESSURE"))
    return 0;
  char path[512] = {};
  // The path is not read again, since the sets are in memory; only the call and its failure count.
  if (!TevRegGetInstallDir(tolvik::kSystemCacheDirKey, path, sizeof path)) return 0;

  uint64_t tag = 0;
  const char* text = list2_get_slot_value(names, values, slotName, &tag);
  std::string component = text ? text : "";
  if (component.empty()) return 0;
  // Trailing white space goes only when the text ends in a newline: "WATER \n" gives "WATER", but
  // "WATER " stays as it is.
  if (component.back() == '\n') {
    component.pop_back();
    while (!component.empty() && std::isspace(static_cast<unsigned char>(component.back()))) component.pop_back();
  }
  if (!reportCore->HasUserInstance()) return 0;
  reportCore->GetUserInstance();
  const auto found = sets.find(component);
  if (found == sets.end()) return 0;
  const MemorySet& set = found->second;

  // Every return above leaves the stream untouched; a fraction missing below returns 0 with the
  // slots already cleared.
  ClearDefaulted(names, values, facets);

  const MemorySet::Property* vapor = set.Find("VAPOR FRACTION");
  if (!vapor) return 0;
  const MemorySet::Property* solidFraction = set.Find("SOLID FRACTION");
  if (!solidFraction) return 0;
  const bool solid = solidFraction->value == 1.0;
  const bool liquid = vapor->value == 0.0;

  const double weight = lib_mw(component.c_str());
  if (std::isfinite(weight)) {
    list2_add_slot_value(names, values, "MOLECULAR WEIGHT", FixedText(weight).text, 0);
    CzevFacet facet;
    CzevString blob;
    WriteMarker(names, facets, "MOLECULAR WEIGHT", kComputed, facet, blob, true, solid);
  }

  // Solid is tested first: vapor 0 with solid 1 meets both tests and gives the solid case, while
  // vapor 0.3 with solid 0 gives the vapor case.
  const PhaseCase& phase = solid ? kSolidCase : liquid ? kLiquidCase : kVaporCase;
  for (size_t i = 0; i < phase.count; ++i) {
    const MemorySet::Property* p = set.Find(phase.properties[i]);
    if (!p) continue;
    WriteDefault(names, values, facets, phase.properties[i], p->value, p->units);
    // The total takes the phase's own mass flow, even if the set holds a total of its own.
    if (i == phase.massFlow) WriteDefault(names, values, facets, kTotal, p->value, p->units);
  }
  return 1;
}

int FloorRecomputeTotal(CStrList* names, CStrList* values, CStrList* facets) {
  const Flows flows = ReadFlows(names, values);
  // Phase flows of 10, 5 and 0 against a total of 20 put 15 into the total and answer 1; a sum
  // that matches the total changes nothing.
  if (SameScaled(flows.phases, flows.total)) return 0;
  if (!list2_add_slot_value(names, values, kTotal, FixedText(flows.phases).text, 2001)) {
    AfxMessageBox(kTotalWriteFailed, MB_OK, 0);
    return 0;
  }
  CzevFacet facet;
  CzevString blob;
  WriteMarker(names, facets, kTotal, kComputed, facet, blob, true, false);
  return 1;
}

int FloorCheckTotal(CStrList* names, CStrList* values) {
  const Flows flows = ReadFlows(names, values);
  // Phases that sum to zero raise no warning, whatever the total; 15 against 20 does. The answer
  // is 0 either way.
  if (SameScaled(flows.phases, 0)) return 0;
  if (!SameScaled(flows.phases, flows.total)) AfxMessageBox(kOutOfBalance, MB_OK, 0);
  return 0;
}

}  // namespace tolvik_bench
