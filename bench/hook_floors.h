// Floors for the hooks that work on the slots: the same host calls, in the
// same order, that the hooks must make (reads and writes by name through the
// list functions, marker reads and writes through the facet-blob functions,
// the units service, the number formatter and the same rounding), written as
// plainly as they can be, with the default property sets held in memory
// instead of read from the store. Each floor leaves a stream exactly as its
// hook does; the benchmarks check that byte for byte before they time.
// Everything here is for one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dllist.h"
#include "host/report_core.h"

namespace tolvik_bench {

// A default property set as PFCUpdate reads it, inheritance resolved.
struct MemorySet {
  struct Property {
    std::string name;
    double value = 0;
    std::string units;
  };
  std::vector<Property> numbers;  // every property that reads as a number

  const Property* Find(const char* name) const;
};

// Component name -> its set, found by any text.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using MemorySets = std::unordered_map<std::string, MemorySet, TextHash, std::equal_to<>>;

// Reads the sets of the given components from the store at storePath through
// the host's object library; a component without a valid set is left out.
MemorySets LoadMemorySets(const std::string& storePath, const std::vector<std::string>& components);

// PFCUpdate's work on sets held in memory.
int FloorPfcUpdate(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets, const char* slotName,
                   CGReportCore* reportCore, const MemorySets& sets);

// The phase-flow hooks' work, and TotMassFlowUpdate's.
int FloorRecomputeTotal(CStrList* slotNames, CStrList* slotValues, CStrList* slotFacets);
int FloorCheckTotal(CStrList* slotNames, CStrList* slotValues);

}  // namespace tolvik_bench
