// Stand-in host control of the physical-property library's component table
// (data/components.tsv, compiled into the SDK): what lib_mw knows, for the
// host application's listing and for tests. Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace hostsdk {

struct ComponentEntry {
  std::string name;
  std::string formula;
  double molecularWeight;  // g/mol; NaN when the formula cannot be read
};

// The components in table order.
const std::vector<ComponentEntry>& ListComponents();

// The molecular weight (g/mol) of a formula of element symbols with counts
// and parentheses ("C2H6O", "Ca(OH)2"), NaN when it cannot be read.
double FormulaWeight(const char* formula);

}  // namespace hostsdk
