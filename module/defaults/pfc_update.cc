#include "defaults/pfc_update.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "defaults/clear_defaulted_slots.h"
#include "defaults/default_property.h"
#include "host/install_registry.h"
#include "host/physprop.h"
#include "host/zev_facet.h"
#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "host/zev_string.h"
#include "slots/format_fixed.h"
#include "slots/loc_marker.h"
#include "slots/stream_slots.h"
#include "tolvik/store_conventions.h"

namespace tolvik {

namespace {

constexpr unsigned kPathCapacity = 512;  // terminator included
constexpr const char* kMolecularWeight = "MOLECULAR WEIGHT";

// The properties of one phase case, in the order they are transferred. The
// phase mass flow, once read, also goes into "TOTAL MASS FLOW".
struct PhaseCase {
  const char* const* properties;
  size_t count;
  const char* massFlow;
};

constexpr const char* kSolidProperties[] = {"TEMPERATURE", "PRESSURE", kSolidMassFlow, "SOLID MASS DENSITY"};
constexpr const char* kLiquidProperties[] = {
    "TEMPERATURE",         "PRESSURE",         "LIQUID MASS DENSITY",           kLiquidMassFlow,
    "LIQUID CONDUCTIVITY", "LIQUID VISCOSITY", "LIQUID SPECIFIC HEAT CAPACITY", "SURFACE TENSION"};
constexpr const char* kVaporProperties[] = {"TEMPERATURE",        "PRESSURE",        "VAPOR MASS DENSITY",
                                            kVaporMassFlow,       "VAPOR CONDUCTIVITY", "VAPOR VISCOSITY",
                                            "VAPOR SPECIFIC HEAT CAPACITY"};

constexpr PhaseCase kSolid = {kSolidProperties, std::size(kSolidProperties), kSolidMassFlow};
constexpr PhaseCase kLiquid = {kLiquidProperties, std::size(kLiquidProperties), kLiquidMassFlow};
constexpr PhaseCase kVapor = {kVaporProperties, std::size(kVaporProperties), kVaporMassFlow};

// True when the slot called name holds a number with units under a numeric
// marker other than LOC_DEFAULTED: a value the user gave, which blocks the
// defaults. The marker number itself is compared; a NaN counts as different.
bool IsUserValue(const SlotLists& lists, const char* name, CzevSlot& slot, CzevFacet& facet, CzevString& blob) {
  slot.Clear();
  facet.Clear();
  blob.Empty();
  uint64_t tag = 0;
  slot.SetValue(list2_get_slot_value(lists.names, lists.values, name, &tag), ZEV_SLOT_DEFAULT);
  const std::optional<double> marker =
      ReadLocMarker(lists.names, lists.facets, name, facet, blob, /*skipEmptyBlob=*/true, MarkerTest::kNumber);
  return slot.IsValid() && slot.IsNumber() && slot.HasUnits() && marker &&
         *marker != static_cast<double>(LOC_DEFAULTED);
}

// The path of the default property file: the system cache directory followed
// by "\DefProp", within kPathCapacity. False when there is no directory or the
// file name does not fit behind it.
bool FindStorePath(char (&path)[kPathCapacity]) {
  if (!TevRegGetInstallDir(kSystemCacheDirKey, path, kPathCapacity)) return false;
  const size_t length = strnlen(path, kPathCapacity);
  if (length + std::strlen(kDefPropPathSuffix) + 1 > kPathCapacity) return false;
  std::memcpy(path + length, kDefPropPathSuffix, std::strlen(kDefPropPathSuffix) + 1);
  return true;
}

// The component text less a final line feed and the white space before it.
// A text that does not end in a line feed is kept as it is.
void TrimComponent(CzevString& component) {
  if (component.IsEmpty() || component[component.GetLength() - 1] != '\n') return;
  component.MakeReverse();
  component.SetAt(0, ' ');
  component.TrimLeft();
  component.MakeReverse();
}

// Reads the fraction called name from the set. False when it cannot be read
// or is not a number.
bool ReadFraction(const CzevSysGenericObject& set, const char* name, CzevSlot& slot, double& fraction) {
  slot.Clear();
  if (!set.GetValueWithInheritance(name, slot, nullptr) || !slot.IsNumber()) return false;
  fraction = slot.Number();
  return true;
}

void TransferPhase(const SlotLists& lists, const CzevSysGenericObject& set, const PhaseCase& phase) {
  for (size_t i = 0; i < phase.count; ++i) {
    const char* property = phase.properties[i];
    double value = 0;
    CzevString units;
    if (!ReadDefaultProperty(&set, property, value, units)) continue;
    WriteDefaultProperty(lists.names, lists.values, lists.facets, property, value, units);
    // Each write converts the value as read into its own slot's units.
    if (std::strcmp(property, phase.massFlow) == 0) {
      WriteDefaultProperty(lists.names, lists.values, lists.facets, kTotalMassFlow, value, units);
    }
  }
}

}  // namespace

int UpdatePrimaryFluidComponent(const SlotLists& lists, const char* slotName, CGReportCore* reportCore) {
  if (!lists.names || !lists.values || !lists.facets || !slotName || !reportCore) return 0;

  CzevSlot slot(nullptr, ZEV_SLOT_DEFAULT);
  CzevFacet facet(nullptr, ZEV_FACET_DEFAULT);
  CzevString blob;
  if (IsUserValue(lists, "TEMPERATURE", slot, facet, blob)) return 0;
  if (IsUserValue(lists, "PRESSURE", slot, facet, blob)) return 0;

  char path[kPathCapacity] = {};
  if (!FindStorePath(path)) return 0;

  uint64_t tag = 0;
  CzevString component(list2_get_slot_value(lists.names, lists.values, slotName, &tag));
  if (component.IsEmpty()) return 0;
  TrimComponent(component);
  CzevString setName(component);
  setName += kDefaultSetSuffix;

  if (!reportCore->HasUserInstance()) return 0;
  const unsigned long instance = reportCore->GetUserInstance();
  const CzevSysGenericObject set(instance, path, setName.Text(), 0, nullptr);
  if (!set.IsValid()) return 0;

  ClearDefaultedSlots(lists.names, lists.values, lists.facets);

  double vaporFraction = 0;
  double solidFraction = 0;
  if (!ReadFraction(set, "VAPOR FRACTION", slot, vaporFraction)) return 0;
  const bool liquid = vaporFraction == 0.0;
  if (!ReadFraction(set, "SOLID FRACTION", slot, solidFraction)) return 0;
  const bool solid = solidFraction == 1.0;

  const double molecularWeight = lib_mw(component.Text());
  const std::string molecularWeightText = FormatFixed(molecularWeight);

  const PhaseCase& phase = solid ? kSolid : liquid ? kLiquid : kVapor;

  // A component that the property library does not know has no molecular
  // weight to write; its slot keeps what it held.
  if (std::isfinite(molecularWeight)) {
    list2_add_slot_value(lists.names, lists.values, kMolecularWeight, molecularWeightText.c_str(), 0);
    WriteLocMarker(lists.names, lists.facets, kMolecularWeight, LOC_COMPUTED, facet, blob, /*checkValid=*/true,
                   /*skipEmptyBlob=*/solid);
  }

  TransferPhase(lists, set, phase);
  return 1;
}

}  // namespace tolvik
