// Host physical-property library.
#pragma once

extern "C" {
// Molecular weight (g/mol) of the component called name (exact match): from
// the library's component table, else from the component's default property
// set in the store that the install registry names (its "MOLECULAR WEIGHT",
// else its "FORMULA"); NaN for a component that neither gives. Thread-safe.
double lib_mw(const char* name);
}
