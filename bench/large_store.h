// Default property stores of any number of components for the benchmarks,
// built with the host's store builder from the shipped sources: the shipped
// parents always, then the shipped components (WATER and NITROGEN first) up
// to the number asked for, then generated components that inherit from the
// shipped parents in turn, as the shipped ones do. Not thread-safe.
#pragma once

#include <string>

#include "hostsdk/defprop.h"

namespace tolvik_bench {

constexpr int kLargeStoreComponents = 10000;

// Builds the store at storePath with `components` default property sets.
hostsdk::Status BuildComponentStore(int components, const std::string& storePath);

// A temporary directory holding "DefProp" with `components` sets, built on
// first use and removed when the process exits; empty (with *error set) when
// the store could not be built.
const std::string& ComponentStoreDir(int components, std::string* error);

// The store of kLargeStoreComponents components.
inline const std::string& LargeStoreDir(std::string* error) {
  return ComponentStoreDir(kLargeStoreComponents, error);
}

}  // namespace tolvik_bench
