#include "support/module_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace tolvik_test {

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
  for (int i = 0; i < tolvik::kHookCount; ++i) {
    m.inTableOrder[i] = m.Resolve(tolvik::kHookTable[i].name);
    if (!m.inTableOrder[i]) {
      std::fprintf(stderr, "%s does not export %s\n", TOLVIK_MODULE_PATH, tolvik::kHookTable[i].name);
      std::abort();
    }
  }
#define TOLVIK_TEST_RESOLVE(name, slot) m.name = m.Resolve(#name);
  TOLVIK_HOOK_TABLE(TOLVIK_TEST_RESOLVE)
#undef TOLVIK_TEST_RESOLVE
  return m;
}

const Module& LoadModule() {
  static const Module module = Load();
  return module;
}

}  // namespace tolvik_test
