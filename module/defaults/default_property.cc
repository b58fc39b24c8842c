#include "defaults/default_property.h"

#include <cmath>
#include <cstdint>

#include "host/compiler_util.h"
#include "host/units.h"
#include "host/zev_facet.h"
#include "host/zev_slot.h"
#include "slots/loc_marker.h"

namespace tolvik {

namespace {

constexpr size_t kConversionTextSize = 128;
constexpr size_t kNumberTextSize = 256;

bool IsUsableName(const char* name) { return name && name[0] != '\n'; }

// The units that the slot's current value carries: the whole text of a text
// slot, element 1 of a list slot, else none.
CzevString TargetUnits(const CzevSlot& slot) {
  if (slot.IsText()) return slot.Text();
  if (slot.IsList()) {
    const CStrList list = slot.List();
    return CzevString(list.GetTextAt(1));
  }
  return CzevString();
}

}  // namespace

int ReadDefaultProperty(const CzevValueObject* object, const char* name, double& value, CzevString& units) {
  if (!object || !object->IsValid()) return 0;
  if (!IsUsableName(name)) return 0;

  CzevSlot slot(nullptr, ZEV_SLOT_DEFAULT);
  slot.Clear();
  if (!object->GetValueWithInheritance(name, slot, nullptr)) return 0;
  if (!slot.IsNumber()) return 0;

  value = slot.Number();
  if (slot.HasUnits()) {
    units = slot.Units();
  } else {
    units.Empty();
  }
  return 1;
}

int WriteDefaultProperty(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets, const char* name,
                         double value, CzevString units) {
  if (!IsUsableName(name)) return 0;
  if (!slotNames || !slotValues || !slotFacets) return 0;

  const bool wasOpen = units_is_open() != 0;
  char conversionText[kConversionTextSize] = {};

  if (!slotNames->Contains(name)) return 0;

  uint64_t tag = 0;
  const CzevSlot slot(list2_get_slot_value(slotNames, slotValues, name, &tag), ZEV_SLOT_DEFAULT);
  // A number with units is the user's (or survived the clearing): keep it.
  if (slot.IsNumber() && slot.HasUnits()) return 0;

  const CzevString target = TargetUnits(slot);
  if (!target.IsEmpty() && !target.IsBlank()) {
    if (!wasOpen) units_open();
    double converted = 0;
    const int adjusted = units_adjust(units.Text(), target.Text(), &value, &converted, conversionText, "", "b");
    if (!wasOpen) units_close();
    // Never store a number under units that it is not in.
    if (!adjusted || !std::isfinite(converted)) return 0;
    value = converted;
  }

  if (!WriteSlotNumber(slotNames, slotValues, name, value)) return 0;

  CzevFacet facet(nullptr, ZEV_FACET_DEFAULT);
  CzevString blob;
  return WriteLocMarker(slotNames, slotFacets, name, LOC_DEFAULTED, facet, blob, /*checkValid=*/false,
                        /*skipEmptyBlob=*/false)
             ? 1
             : 0;
}

int WriteSlotNumber(CStrList* slotNames, CStrList* slotValues, const char* name, double value) {
  char numberText[kNumberTextSize] = {};
  compiler_float_to_string(value, numberText);

  // Trailing white space goes: reverse, drop the now leading blanks, reverse.
  CzevString text(numberText);
  text.MakeReverse();
  text.TrimLeft();
  text.MakeReverse();

  return list2_add_slot_value(slotNames, slotValues, name, text.Text(), 0) ? 1 : 0;
}

}  // namespace tolvik
