#include "defaults/clear_defaulted_slots.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "host/zev_facet.h"
#include "host/zev_slot.h"
#include "host/zev_string.h"
#include "slots/loc_marker.h"

namespace tolvik {

namespace {

// The marker as an integer made by truncation toward zero. Truncating in
// floating point keeps numbers beyond the 32-bit range from ever matching a
// code (a cast would be undefined there).
bool IsDefaultedMarker(double marker) { return std::trunc(marker) == static_cast<double>(LOC_DEFAULTED); }

}  // namespace

int ClearDefaultedSlots(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets) {
  if (!slotNames || !slotValues || !slotFacets) return 1;

  CzevSlot slot(nullptr, ZEV_SLOT_DEFAULT);
  CzevFacet facet(nullptr, ZEV_FACET_DEFAULT);
  CzevString name;
  CzevString units;
  CzevString cleared;
  CzevString blob;

  const uint32_t count = slotNames->GetLength();
  for (uint32_t i = 0; i < count; ++i) {
    name = slotNames->GetTextAt(i);
    if (name.IsEmpty()) continue;

    // A "Loc" facet that is present but no valid number counts as cleared,
    // which is the same as no marker here.
    const std::optional<double> marker =
        ReadLocMarker(slotFacets, i, facet, blob, /*skipEmptyBlob=*/false, MarkerTest::kValidNumber);
    if (!marker || !IsDefaultedMarker(*marker)) continue;

    uint64_t tag = 0;
    slot.SetValue(slotValues->GetTextAt(i, &tag), ZEV_SLOT_DEFAULT);
    if (slot.HasUnits()) {
      units = slot.Units();
    } else {
      units.Empty();
    }
    cleared = "\n";
    cleared += units.Text();

    // The marker is rewritten whether or not the host took the value: the
    // next clearing empties a value that stayed.
    list2_modify_slot_value(slotNames, slotValues, name.Text(), cleared.Text(), tag);
    WriteLocMarker(slotNames, slotFacets, name.Text(), LOC_CLEARED, facet, blob, /*checkValid=*/true,
                   /*skipEmptyBlob=*/false);
  }
  return 1;
}

}  // namespace tolvik
