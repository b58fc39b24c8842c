#include "edit/hook_module.h"

#include <dlfcn.h>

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

HookModule::~HookModule() {
  if (handle_) dlclose(handle_);
}

Status HookModule::Open(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Status::InvalidInput("cannot load the module " + path + ": " + (why ? why : "unknown error"));
  }
  Hook found[kHookCount] = {};
  for (int i = 0; i < kHookCount; ++i) {
    dlerror();
    found[i] = reinterpret_cast<Hook>(dlsym(handle, kHooks[i].name));
    if (!found[i]) {
      dlclose(handle);
      return Status::InvalidInput("the module " + path + " does not export the hook " + kHooks[i].name);
    }
  }
  if (handle_) dlclose(handle_);
  handle_ = handle;
  for (int i = 0; i < kHookCount; ++i) hooks_[i] = found[i];
  return Status::Ok();
}

Hook HookModule::Find(const std::string& name) const {
  for (int i = 0; i < kHookCount; ++i)
    if (name == kHooks[i].name) return hooks_[i];
  return nullptr;
}

}  // namespace tolvik_host
