// The module as the host loads it: dlopen of the shared library, or on
// Windows LoadLibraryExW of the DLL (hook_module_posix.cc,
// hook_module_windows.cc), and every update hook of the hook table resolved
// by its exported name, with the slot that each hook is written for. A
// HookModule owns its handle and closes it when destroyed; the hooks stay
// callable while it lives. Use from one thread.
#pragma once

#include <string>

#include "edit/status.h"
#include "host/update_hook.h"
#include "tolvik/hook_table.h"

namespace tolvik_host {

using Hook = UpdateHook;
using HookInfo = tolvik::HookEntry;
using tolvik::kHookCount;

// The exports in the order of the hook table.
inline constexpr const HookInfo (&kHooks)[kHookCount] = tolvik::kHookTable;

// The hook written for slot, null when the slot has none.
const HookInfo* HookForSlot(const std::string& slot);
// The hook exported under name, null when there is no such hook.
const HookInfo* HookNamed(const std::string& name);

class HookModule {
 public:
  HookModule() = default;
  ~HookModule();
  HookModule(const HookModule&) = delete;
  HookModule& operator=(const HookModule&) = delete;

  // Loads the module at path and resolves every hook; a module that
  // cannot be loaded or lacks an export is refused.
  Status Open(const std::string& path);

  // The resolved hook of that export name; null when name is not a hook.
  Hook Find(const std::string& name) const;

 private:
  void* handle_ = nullptr;
  Hook hooks_[kHookCount] = {};
};

}  // namespace tolvik_host
