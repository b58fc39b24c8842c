// A thread's exit on Windows: one fiber-local slot of the SDK holds each
// thread's list, whose callback runs when the thread exits (under Wine after
// the emulated thread-local storage is freed: the deleters leave it alone).
#include <windows.h>

#include <mutex>
#include <utility>
#include <vector>

#include "control/thread_exit.h"

namespace hostsdk {
namespace {

using Pending = std::vector<std::pair<void*, void (*)(void*)>>;

void WINAPI RunExits(void* list) {
  auto* pending = static_cast<Pending*>(list);
  if (pending == nullptr) return;
  while (!pending->empty()) {
    const auto [object, deleter] = pending->back();
    pending->pop_back();
    deleter(object);
  }
  delete pending;
}

DWORD Slot() {
  static const DWORD slot = FlsAlloc(RunExits);
  return slot;
}

}  // namespace

void DeleteAtThreadExit(void* object, void (*deleter)(void*)) {
  const DWORD slot = Slot();
  if (slot == FLS_OUT_OF_INDEXES) return;  // kept to the process's end
  auto* pending = static_cast<Pending*>(FlsGetValue(slot));
  if (pending == nullptr) {
    pending = new Pending;
    FlsSetValue(slot, pending);
  }
  pending->emplace_back(object, deleter);
}

}  // namespace hostsdk
