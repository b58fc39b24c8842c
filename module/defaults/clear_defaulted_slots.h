// Clearing defaulted slots: before a newly chosen component's defaults are
// filled in, every slot that an earlier default filled (marker LOC_DEFAULTED)
// is emptied down to its units and marked LOC_CLEARED. All other slots stay.
#pragma once

#include "host/dllist.h"

namespace tolvik {

// Walks the three parallel slot lists once. Reads go by position (name,
// marker, value and tag at i); writes go by name. The lists stay the caller's;
// every host object used is local to the call. Always 1. Not thread-safe
// with respect to the lists, which one thread uses at a time.
int ClearDefaultedSlots(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets);

}  // namespace tolvik
