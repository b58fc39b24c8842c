#include "support/module_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace tolvik_test {

const char* const kHookNames[9] = {"BaseStreamUpdate",  "DescriptUpdate",    "PFCUpdate",
                                   "TempUpdate",        "PresUpdate",        "TotMassFlowUpdate",
                                   "LiqMassFlowUpdate", "VapMassFlowUpdate", "SolMassFlowUpdate"};

Hook Module::Resolve(const char* name) const {
  return handle ? reinterpret_cast<Hook>(dlsym(handle, name)) : nullptr;
}

static Module Load() {
  Module m;
  m.handle = dlopen(TOLVIK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!m.handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", TOLVIK_MODULE_PATH, dlerror());
    std::abort();
  }
  Hook* slots[9] = {&m.BaseStreamUpdate,  &m.DescriptUpdate,    &m.PFCUpdate,
                    &m.TempUpdate,        &m.PresUpdate,        &m.TotMassFlowUpdate,
                    &m.LiqMassFlowUpdate, &m.VapMassFlowUpdate, &m.SolMassFlowUpdate};
  for (int i = 0; i < 9; ++i) {
    *slots[i] = m.Resolve(kHookNames[i]);
    if (!*slots[i]) {
      std::fprintf(stderr, "%s does not export %s\n", TOLVIK_MODULE_PATH, kHookNames[i]);
      std::abort();
    }
  }
  return m;
}

const Module& LoadModule() {
  static const Module module = Load();
  return module;
}

}  // namespace tolvik_test
