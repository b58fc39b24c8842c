// The module's exported update hooks, each with the slot it is written for:
// the one list that the module's entry points, its export list, the host
// application and the tests all take the hooks from. Adding a hook is one
// entry here and its entry point in the module.
//
// Depends on nothing: no header beyond the language itself.
#pragma once

// X(export, slot) for every hook, in the order of the export table.
#define TOLVIK_HOOK_TABLE(X)                    \
  X(BaseStreamUpdate, "BASE STREAM")            \
  X(DescriptUpdate, "DESCRIPTION")              \
  X(PFCUpdate, "PRIMARY FLUID COMPONENT")       \
  X(TempUpdate, "TEMPERATURE")                  \
  X(PresUpdate, "PRESSURE")                     \
  X(TotMassFlowUpdate, "TOTAL MASS FLOW")       \
  X(LiqMassFlowUpdate, "LIQUID MASS FLOW")      \
  X(VapMassFlowUpdate, "VAPOR MASS FLOW")       \
  X(SolMassFlowUpdate, "SOLID MASS FLOW")

// How an entry point is exported: by name, with C linkage, visible in the
// ELF file (the module hides everything else) or exported from the DLL.
#if defined(_WIN32)
#define TOLVIK_HOOK_EXPORT __declspec(dllexport)
#else
#define TOLVIK_HOOK_EXPORT __attribute__((visibility("default")))
#endif
#define TOLVIK_HOOK extern "C" TOLVIK_HOOK_EXPORT int

#ifndef TOLVIK_HOOK_TABLE_ONLY  // the export list's generator wants the table alone

namespace tolvik {

struct HookEntry {
  const char* name;  // the export
  const char* slot;  // the slot it is written for
};

#define TOLVIK_HOOK_ENTRY(name, slot) HookEntry{#name, slot},
inline constexpr HookEntry kHookTable[] = {TOLVIK_HOOK_TABLE(TOLVIK_HOOK_ENTRY)};
#undef TOLVIK_HOOK_ENTRY

inline constexpr int kHookCount = static_cast<int>(sizeof(kHookTable) / sizeof(kHookTable[0]));

}  // namespace tolvik

#endif  // TOLVIK_HOOK_TABLE_ONLY
