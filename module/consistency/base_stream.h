// The base stream hook: asks before a stream's base stream changes, then
// stores the new value with "$" in front.
#pragma once

#include "slots/slot_lists.h"

namespace tolvik {

inline constexpr const char* kBaseStreamQuestion =
    "It is not recommended to change the base stream slot.  Do you wish to continue with this change?";
inline constexpr const char* kBaseStreamWriteFailed = "Could not add Base Stream slot information.  ERROR!!";

// BaseStreamUpdate's work. 1 when the value was written back, else 0.
int UpdateBaseStream(const SlotLists& lists, const char* slotName);

}  // namespace tolvik
