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

// The molecular weight (g/mol) of the component called name (what lib_mw
// answers), NaN when the table has no such component.
double ComponentWeight(const char* name);

// The molecular weight (g/mol) of a formula of element symbols with counts
// and parentheses ("C2H6O", "Ca(OH)2"), or of a composition of such formulas
// with their mole fractions, "FRACTION FORMULA" parts joined by "+" (dry air:
// "0.78084 N2 + 0.20946 O2 + 0.00934 Ar + 0.00036 CO2"), whose fractions,
// each above 0 and at most 1, sum to 1 within 1e-6: the fraction-weighted
// mean of the parts' weights. NaN when it cannot be read.
double FormulaWeight(const char* formula);

}  // namespace hostsdk
