// The stream as a hook receives it, handed on to the hooks' workers.
#pragma once

#include "host/dllist.h"

namespace tolvik {

// The three parallel slot lists of a stream: names, value texts, facet blobs.
// Not owned; any of them may be null, which each worker checks.
struct SlotLists {
  CStrList* names;
  CStrList* values;
  CStrList* facets;
};

}  // namespace tolvik
