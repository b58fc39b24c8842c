/*
 * Keeps a thread_local list of objects and deleters, whose destructor runs at thread exit and pops
 * each pair, newest first, before calling its deleter.
 */
#include "control/thread_exit.h"

#include <utility>
#include <vector>

namespace hostsdk {
namespace {

struct Exits {
  std::vector<std::pair<void*, void (*)(void*)>> pending;
  ~Exits() {
    while (!pending.empty()) {
      const auto [object, deleter] = pending.back();
      pending.pop_back();
      deleter(object);
    }
  }
};

thread_local Exits exits;

}  // namespace

void DeleteAtThreadExit(void* object, void (*deleter)(void*)) { exits.pending.emplace_back(object, deleter); }

}  // namespace hostsdk
