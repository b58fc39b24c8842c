// Host units service. Converts values between units texts of process
// engineering ("degF", "F", "psig", "lb/h", "cP", "Btu/(lb*F)", ...).
// The open state is a process-wide flag; conversions work in either state.
// Thread-safe.
#pragma once

extern "C" {
// Non-zero when the service is marked open.
int units_is_open(void);
// Marks the service open. Nothing is loaded here: the unit system is read
// when a conversion first needs it, once per process.
int units_open(void);
// Converts *value from the units text `from` into `to` and stores the result
// in *converted, always: an empty `from` means the value is already in `to`;
// units that cannot be converted give NaN. Returns 1 when converted, 0 when
// not, with a short reason in text (capacity 128 bytes, zero-terminated).
// options and mode are reserved ("" and "b").
int units_adjust(const char* from, const char* to, const double* value, double* converted,
                 char* text, const char* options, const char* mode);
// Marks the service closed; what was loaded stays for the next open.
int units_close(void);
}
