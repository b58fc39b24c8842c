// Builds a default property store of a given number of components for the
// whole-process benchmarks (large_store.h says what it holds).
//
//   bench_make_store COMPONENTS DIR     writes DIR/DefProp
#include <cstdio>
#include <cstdlib>
#include <string>

#include "large_store.h"

#include "tolvik/store_conventions.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s COMPONENTS DIR\n", argv[0]);
    return 2;
  }
  const int components = std::atoi(argv[1]);
  const hostsdk::Status status =
      tolvik_bench::BuildComponentStore(components, std::string(argv[2]) + "/" + tolvik::kDefPropFileName);
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.message().c_str());
    return 1;
  }
  return 0;
}
