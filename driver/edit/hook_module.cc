/*
 * Finds hooks by walking the hook table, by slot or by exported name; Find relies on Open having
 * filled hooks_ in the table's order.
 */
#include "edit/hook_module.h"

namespace tolvik_host {

const HookInfo* HookForSlot(const std::string& slot) {
  for (const HookInfo& hook : kHooks)
    if (slot == hook.slot) return &hook;
  return nullptr;
}

const HookInfo* HookNamed(const std::string& name) {
  for (const HookInfo& hook : kHooks)
    if (name == hook.name) return &hook;
  return nullptr;
}

Hook HookModule::Find(const std::string& name) const {
  for (int i = 0; i < kHookCount; ++i)
    if (name == kHooks[i].name) return hooks_[i];
  return nullptr;
}

}  // namespace tolvik_host
