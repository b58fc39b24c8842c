// Loads the built module with dlopen, as the host does, and resolves its nine
// hooks by name. The module stays loaded for the process's lifetime.
#pragma once

#include <cstdint>
#include <string>

#include "host/dllist.h"
#include "host/report_core.h"

namespace tolvik_test {

using Hook = int (*)(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets,
                     const char* slotName, CGReportCore* reportCore);

struct Module {
  void* handle = nullptr;
  Hook BaseStreamUpdate = nullptr;
  Hook DescriptUpdate = nullptr;
  Hook PFCUpdate = nullptr;
  Hook TempUpdate = nullptr;
  Hook PresUpdate = nullptr;
  Hook TotMassFlowUpdate = nullptr;
  Hook LiqMassFlowUpdate = nullptr;
  Hook VapMassFlowUpdate = nullptr;
  Hook SolMassFlowUpdate = nullptr;

  // The hook exported under name, null when there is none.
  Hook Resolve(const char* name) const;
};

// The module at TOLVIK_MODULE_PATH, loaded once; aborts the test binary with a
// message when it cannot be loaded or lacks a hook.
const Module& LoadModule();

// The nine hook names in the order of the export table.
extern const char* const kHookNames[9];

}  // namespace tolvik_test
