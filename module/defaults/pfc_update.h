// The primary fluid component hook: fills a stream's phase properties from the
// chosen component's default property set.
#pragma once

#include "hooks/hook_signature.h"

namespace tolvik {

// PFCUpdate's work. 1 when a phase case was carried through, else 0.
int UpdatePrimaryFluidComponent(const SlotLists& lists, const char* slotName, CGReportCore* reportCore);

}  // namespace tolvik
