// The common signature of the module's update hooks.
#pragma once

#include "host/dllist.h"
#include "host/report_core.h"

#define TOLVIK_HOOK extern "C" __attribute__((visibility("default"))) int

namespace tolvik {

// The three parallel slot lists of a stream as a hook receives them.
struct SlotLists {
  CStrList* names;
  CStrList* values;
  CStrList* facets;
};

}  // namespace tolvik
