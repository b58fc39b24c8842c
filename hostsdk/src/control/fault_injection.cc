#include "hostsdk/fault_injection.h"

namespace hostsdk {

namespace {

struct Plan {
  int skip = 0;
  int times = 0;
};

thread_local Plan plans[static_cast<int>(Fault::kCount)];
thread_local bool anyPlanned = false;

}  // namespace

void InjectFault(Fault fault, int skip, int times) {
  plans[static_cast<int>(fault)] = {skip, times};
  anyPlanned = true;
}

void ClearFaults() {
  for (auto& plan : plans) plan = {};
  anyPlanned = false;
}

bool ShouldFail(Fault fault) {
  if (!anyPlanned) return false;
  Plan& plan = plans[static_cast<int>(fault)];
  if (plan.times <= 0) return false;
  if (plan.skip > 0) {
    --plan.skip;
    return false;
  }
  --plan.times;
  return true;
}

}  // namespace hostsdk
