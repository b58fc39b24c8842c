// The module as the host loads it: dlopen of the shared library and the nine
// update hooks resolved by their exported names, with the slot that each hook
// is written for. A HookModule owns its handle and closes it when destroyed;
// the hooks stay callable while it lives. Use from one thread.
#pragma once

#include <string>

#include "host/dllist.h"
#include "host/report_core.h"
#include "status.h"

namespace tolvik_host {

using Hook = int (*)(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                     const char* slotName, CGReportCore* reportCore);

struct HookInfo {
  const char* name;  // the export
  const char* slot;  // the slot it is written for
};

// The nine exports in the order of the export table.
constexpr int kHookCount = 9;
extern const HookInfo kHooks[kHookCount];

// The hook written for slot, null when the slot has none.
const HookInfo* HookForSlot(const std::string& slot);
// The hook exported under name, null when there is no such hook.
const HookInfo* HookNamed(const std::string& name);

// The module that the build produced.
const char* DefaultModulePath();

class HookModule {
 public:
  HookModule() = default;
  ~HookModule();
  HookModule(const HookModule&) = delete;
  HookModule& operator=(const HookModule&) = delete;

  // Loads the module at path and resolves all nine hooks; a module that
  // cannot be loaded or lacks an export is refused.
  Status Open(const std::string& path);

  // The resolved hook of that export name; null when name is not a hook.
  Hook Find(const std::string& name) const;

 private:
  void* handle_ = nullptr;
  Hook hooks_[kHookCount] = {};
};

}  // namespace tolvik_host
