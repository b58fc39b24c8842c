// A default property store of 10,000 components for the benchmarks: the
// shipped sources plus generated components to make up the number, built
// with the host's store builder into a temporary directory on first use and
// removed when the process exits. Not thread-safe.
#pragma once

#include <string>

namespace tolvik_bench {

constexpr int kLargeStoreComponents = 10000;

// The directory holding "DefProp", or empty (with *error set) when the store
// could not be built.
const std::string& LargeStoreDir(std::string* error);

}  // namespace tolvik_bench
