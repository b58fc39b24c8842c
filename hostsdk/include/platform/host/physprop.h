// Host physical-property library.
#pragma once

extern "C" {
// Molecular weight (g/mol) of the component called name (exact match), NaN
// for a component that the library does not know. Thread-safe.
double lib_mw(const char* name);
}
