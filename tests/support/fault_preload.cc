/*
 * Builds the environment that loads the preload into a child, and probes once per process whether
 * faults injected that way actually reach it.
 */
#include "support/fault_preload.h"

#include <cstdlib>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace tolvik_test {

const char* FaultPreloadPath() { return TOLVIK_FAULT_PRELOAD_PATH; }

std::vector<std::string> FaultEnvironment(const std::string& rules) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + FaultPreloadPath(), "TOLVIK_FAULTS=" + rules,
          std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

bool FaultInjectionWorks() {
  static const bool works = [] {
    TempDir dir;
    const std::string probe = dir.File("fault-probe.json");
    WriteFile(probe, R"({"stream": "S", "slots": []})");
    HostRunOptions options;
    options.env = FaultEnvironment("open:fail=EIO:*/fault-probe.json");
    const HostRun run = RunHost({"show", probe}, options);
    // A readable file gives this error text only when the rule took hold; status 2 alone could
    // come from another failure.
    return run.status == 2 && run.err.find("Input/output error") != std::string::npos;
  }();
  return works;
}

}  // namespace tolvik_test
