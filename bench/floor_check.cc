/*
 * Decides whether several runners make the same changes to a stream. FirstPfcDifference builds its
 * cases with PfcStream and BlockedStream and hands them to SameChanges, which gives each runner
 * its own copy and compares the copies with SameStream after each round. The first runner's copy
 * is the yardstick for the others.
 */
#include "floor_check.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_stream.h"

namespace tolvik_bench {

bool SameStream(const hostsdk::Stream& a, const hostsdk::Stream& b) {
  const uint32_t n = a.names.GetLength();
  // All six lists must have the same length before the loop, which indexes every one of them up to
  // n.
  if (b.names.GetLength() != n || a.values.GetLength() != n || b.values.GetLength() != n ||
      a.facets.GetLength() != n || b.facets.GetLength() != n) {
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t tagA = 0;
    uint64_t tagB = 0;
    if (std::strcmp(a.names.GetTextAt(i), b.names.GetTextAt(i)) != 0 ||
        std::strcmp(a.values.GetTextAt(i, &tagA), b.values.GetTextAt(i, &tagB)) != 0 || tagA != tagB ||
        std::strcmp(a.facets.GetTextAt(i), b.facets.GetTextAt(i)) != 0) {
      return false;
    }
  }
  return true;
}

bool SameChanges(const hostsdk::Stream& stream, std::span<const PfcRunner> runners, CGReportCore& core,
                 int expected) {
  std::vector<hostsdk::Stream> copies(runners.size(), stream);
  // The second round starts from the changed copies, so it also tests how a runner treats what it
  // wrote itself.
  for (int round = 0; round < 2; ++round) {
    for (size_t r = 0; r < runners.size(); ++r) {
      if (runners[r](copies[r], core) != expected) return false;
    }
    for (size_t r = 1; r < copies.size(); ++r) {
      if (!SameStream(copies[0], copies[r])) return false;
    }
  }
  return true;
}

hostsdk::Stream PfcStream(size_t slots, const char* component) {
  hostsdk::Stream stream = slots == 0 ? SampleStream() : MakeStream(slots, component);
  uint32_t index = 0;
  // An empty sample stream has no such slot and is returned as it is.
  if (stream.names.GetIndex("PRIMARY FLUID COMPONENT", index)) stream.values.SetAt(index, component, 0);
  return stream;
}

hostsdk::Stream BlockedStream(size_t slots, const char* slot) {
  hostsdk::Stream stream = PfcStream(slots, "WATER");
  uint32_t index = 0;
  if (stream.names.GetIndex(slot, index)) {
    stream.values.SetAt(index, "300\nF", 0);
    stream.facets.SetAt(index, "Loc=2000", 0);
  }
  return stream;
}

std::string FirstPfcDifference(std::span<const PfcRunner> runners, std::initializer_list<size_t> sizes,
                               std::initializer_list<const char*> components, CGReportCore& core, int& cases) {
  std::string first;
  // Checking goes on after a failure, so every case is counted; cases is added to, not reset.
  // Sizes {0, 60} with three components give 3 + (3 + 2) = 8 cases.
  auto check = [&](bool same, const std::string& what) {
    ++cases;
    if (!same && first.empty()) first = what;
  };
  for (size_t slots : sizes) {
    const std::string size = slots == 0 ? "sample stream" : std::to_string(slots) + " slots";
    for (const char* component : components)
      check(SameChanges(PfcStream(slots, component), runners, core), std::string(component) + ", " + size);
    if (slots == 0) continue;
    for (const char* slot : {"TEMPERATURE", "PRESSURE"})
      check(SameChanges(BlockedStream(slots, slot), runners, core, 0), std::string("blocked by ") + slot + ", " + size);
  }
  return first;
}

}  // namespace tolvik_bench
