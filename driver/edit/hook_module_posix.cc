// The module loaded with dlopen and its hooks resolved with dlsym.
#include <dlfcn.h>

#include "edit/hook_module.h"

namespace tolvik_host {

HookModule::~HookModule() {
  if (handle_) dlclose(handle_);
}

// RTLD_NOW makes an unresolved function symbol fail here and not in the middle of a hook call.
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
  // The old module is let go after every hook of the new one is found, so a failed Open leaves the
  // earlier hooks callable.
  if (handle_) dlclose(handle_);
  handle_ = handle;
  for (int i = 0; i < kHookCount; ++i) hooks_[i] = found[i];
  return Status::Ok();
}

}  // namespace tolvik_host
