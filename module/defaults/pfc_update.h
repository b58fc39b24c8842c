// The primary fluid component hook: fills a stream's phase properties from the
// chosen component's default property set.
#pragma once

#include "host/report_core.h"
#include "slots/slot_lists.h"

namespace tolvik {

// PFCUpdate's work. 1 when a phase case was carried through, else 0.
int UpdatePrimaryFluidComponent(const SlotLists& lists, const char* slotName, CGReportCore* reportCore);

}  // namespace tolvik
