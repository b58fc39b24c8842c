/*
 * Makes chosen operations fail on plan and holds units parses at a gate. Fault plans are
 * thread-local, so InjectFault affects ShouldFail on the calling thread only, while the parse hold
 * is shared by the whole process.
 */
#include "hostsdk/fault_injection.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace hostsdk {

namespace {

struct Plan {
  int skip = 0;
  int times = 0;
};

thread_local Plan plans[static_cast<int>(Fault::kCount)];
thread_local bool anyPlanned = false;

struct ParseHold {
  std::atomic<bool> held{false};
  std::mutex mutex;
  std::condition_variable released;
  int waiting = 0;
};

ParseHold& TheParseHold() {
  static ParseHold* hold = new ParseHold;  // never destroyed: parses may run at exit
  return *hold;
}

}  // namespace

void InjectFault(Fault fault, int skip, int times) {
  plans[static_cast<int>(fault)] = {skip, times};
  anyPlanned = true;
}

void ClearFaults() {
  for (auto& plan : plans) plan = {};
  anyPlanned = false;
}

// With skip 2 and times 1, two calls return false, the third returns true and later ones false.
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

void HoldUnitsParses() {
  ParseHold& hold = TheParseHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  hold.held = true;
}

void ReleaseUnitsParses() {
  ParseHold& hold = TheParseHold();
  {
    // Changing the flag under the mutex keeps a waiter from missing the notification between its
    // test and its sleep.
    std::lock_guard<std::mutex> lock(hold.mutex);
    hold.held = false;
  }
  hold.released.notify_all();
}

int HeldUnitsParses() {
  ParseHold& hold = TheParseHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  return hold.waiting;
}

void WaitWhileUnitsParsesHeld() {
  ParseHold& hold = TheParseHold();
  // Without a hold, a parse passes here without taking the mutex; the wait below tests the flag
  // again under it.
  if (!hold.held.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(hold.mutex);
  ++hold.waiting;
  hold.released.wait(lock, [&] { return !hold.held.load(); });
  --hold.waiting;
}

}  // namespace hostsdk
