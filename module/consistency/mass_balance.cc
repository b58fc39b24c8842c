/*
 * Two hooks work on a stream's mass flows, and both read the lists afresh through ReadStream and
 * compare the phase sum with the total through SameScaledFlow. One only warns of a difference. The
 * other stores the sum as the new total and, once that has succeeded, writes its marker.
 */
#include "consistency/mass_balance.h"

#include <cmath>

#include "host/afx.h"
#include "host/zev_facet.h"
#include "host/zev_string.h"
#include "slots/format_fixed.h"
#include "slots/loc_marker.h"
#include "slots/stream_slots.h"

namespace tolvik {

namespace {

constexpr double kScale = 1000000.0;
// 2^63: the first scaled value outside the signed 64-bit range.
constexpr double kScaledLimit = 9223372036854775808.0;

struct StreamFlows {
  double total;
  double phaseSum;
};

StreamFlows ReadStream(CStrList* slotNames, CStrList* slotValues) {
  // One slot serves all four reads, which works because ReadMassFlow clears it first.
  CzevSlot slot(nullptr, ZEV_SLOT_DEFAULT);
  const double total = ReadMassFlow(slotNames, slotValues, kTotalMassFlow, slot);
  const double liquid = ReadMassFlow(slotNames, slotValues, kLiquidMassFlow, slot);
  const double vapor = ReadMassFlow(slotNames, slotValues, kVaporMassFlow, slot);
  const double solid = ReadMassFlow(slotNames, slotValues, kSolidMassFlow, slot);
  return {total, (liquid + vapor) + solid};
}

}  // namespace

double ReadMassFlow(CStrList* slotNames, CStrList* slotValues, const char* name, CzevSlot& slot) {
  slot.Clear();
  uint64_t tag = 0;
  slot.SetValue(list2_get_slot_value(slotNames, slotValues, name, &tag), ZEV_SLOT_DEFAULT);
  if (!slot.IsValid() || !slot.IsNumber()) return 0;
  const double flow = slot.Number();
  return flow < 0 ? 0 : flow;
}

bool SameScaledFlow(double a, double b) {
  const double scaledA = a * kScale;
  const double scaledB = b * kScale;
  // A NaN fails this test as well, so it reaches the exact comparison and equals nothing.
  const bool inRangeA = std::fabs(scaledA) < kScaledLimit;
  const bool inRangeB = std::fabs(scaledB) < kScaledLimit;
  // 1.2345671 and 1.2345678 both truncate to 1234567 and match, but 0.9999999 gives 999999 and
  // differs from 1.0.
  if (inRangeA && inRangeB) return static_cast<int64_t>(scaledA) == static_cast<int64_t>(scaledB);
  // Beyond the range the truncation has no 64-bit result: the flows are
  // compared as they stand, so two different flows never count as equal.
  return a == b;
}

int CheckTotalMassFlow(const SlotLists& lists) {
  if (!lists.names || !lists.values) return 0;
  const StreamFlows flows = ReadStream(lists.names, lists.values);
  // A stream that gives only a total has no phase flows to check it against, so no warning
  // appears.
  if (SameScaledFlow(flows.phaseSum, 0)) return 0;
  if (!SameScaledFlow(flows.phaseSum, flows.total)) AfxMessageBox(kTotalOutOfBalance, MB_OK, 0);
  return 0;
}

int RecomputeTotalMassFlow(const SlotLists& lists) {
  if (!lists.names || !lists.values) return 0;
  const StreamFlows flows = ReadStream(lists.names, lists.values);
  // A zero phase sum is not exempt here: with no phase flows and a total of 5, the zero sum
  // replaces the 5.
  if (SameScaledFlow(flows.phaseSum, flows.total)) return 0;

  const std::string text = FormatFixed(flows.phaseSum);
  // A failed write returns before the marker changes, so the old total is not marked as computed.
  if (!list2_add_slot_value(lists.names, lists.values, kTotalMassFlow, text.c_str(), kHookValueTag)) {
    AfxMessageBox(kTotalWriteFailed, MB_OK, 0);
    return 0;
  }
  CzevFacet facet(nullptr, ZEV_FACET_DEFAULT);
  CzevString blob;
  WriteLocMarker(lists.names, lists.facets, kTotalMassFlow, LOC_COMPUTED, facet, blob, /*checkValid=*/true,
                 /*skipEmptyBlob=*/false);
  return 1;
}

}  // namespace tolvik
