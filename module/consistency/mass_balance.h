// The mass balance hooks: the phase mass flows lead, the total follows.
#pragma once

#include <cstdint>

#include "host/zev_slot.h"
#include "slots/slot_lists.h"

namespace tolvik {

inline constexpr const char* kTotalOutOfBalance =
    "Warning!  The total mass flow value specified is not in mass balance with the values given for the "
    "Liquid, Solid, and Vapor Mass Flows.";
inline constexpr const char* kTotalWriteFailed = "Could not add Total Mass Flow slot information.  ERROR!!";

// The number that the slot called name holds; 0 for a missing slot, a value
// that is not a number, or a number below 0. slot is the caller's working
// object.
double ReadMassFlow(CStrList* slotNames, CStrList* slotValues, const char* name, CzevSlot& slot);

// True when two flows count as equal: their values times 10^6, truncated
// toward zero, are the same. Flows whose scaled value leaves the signed
// 64-bit range compare exactly instead.
bool SameScaledFlow(double a, double b);

// TotMassFlowUpdate's work: warns when the total is out of balance. Always 0.
int CheckTotalMassFlow(const SlotLists& lists);

// The phase-flow hooks' work: writes the phase sum into "TOTAL MASS FLOW" and
// marks it computed when the stream is out of balance. 1 when written.
int RecomputeTotalMassFlow(const SlotLists& lists);

}  // namespace tolvik
