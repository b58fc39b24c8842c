// The slots and the value tag that more than one of the module's hooks use.
#pragma once

#include <cstdint>
#include <string_view>

#include "tolvik/hook_table.h"

namespace tolvik {

// The slot that the hook exported as name is written for, from the hook
// table; a name that is not in the table does not compile where a constant
// is asked for.
consteval const char* SlotOfHook(std::string_view name) {
  for (const HookEntry& entry : kHookTable)
    if (name == entry.name) return entry.slot;
  throw "not a hook of the table";
}

inline constexpr const char* kTotalMassFlow = SlotOfHook("TotMassFlowUpdate");
inline constexpr const char* kLiquidMassFlow = SlotOfHook("LiqMassFlowUpdate");
inline constexpr const char* kVaporMassFlow = SlotOfHook("VapMassFlowUpdate");
inline constexpr const char* kSolidMassFlow = SlotOfHook("SolMassFlowUpdate");

// The value tag written beside a value that a hook computed or rewrote (the
// base stream value, the recomputed total); copied defaults carry tag 0. The
// same number as LOC_COMPUTED, but a different field.
inline constexpr uint64_t kHookValueTag = 2001;

}  // namespace tolvik
