// Conversions as the host's units service makes them, for the floors that
// convert without it: udunits2 with the host's process spellings
// (hostsdk/process_spellings.h), and the service's rounding of a converted
// value. Constant functions; a loaded unit system is the caller's.
#pragma once

#include <algorithm>
#include <cmath>

struct ut_system;

namespace tolvik_bench {

// A converted value rounded to 12 significant digits of the larger of its
// terms, factor * value and offset, where the two take from each other; as
// the host's units service rounds.
inline double RoundAsHost(double converted, double offset) {
  double magnitude = std::fabs(converted);
  const double term = converted - offset;
  if (offset != 0 && (term < 0) != (offset < 0)) magnitude = std::max(std::fabs(term), std::fabs(offset));
  if (!(magnitude >= 1e-11 && magnitude < 1e12)) return converted;
  int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  if (magnitude >= std::pow(10.0, exponent + 1)) ++exponent;
  if (magnitude < std::pow(10.0, exponent)) --exponent;
  const double scale = std::pow(10.0, 11 - exponent);  // exact: 10^0 to 10^22
  const double whole = std::nearbyint(converted * scale);
  return whole == 0 ? 0.0 : whole / scale;
}

// udunits2's database at xmlPath (null: udunits2's own), with the process
// spellings that it lacks or reads otherwise mapped as the host maps them;
// null when it cannot be read. Frees nothing: the system lives as long as
// the process.
ut_system* LoadFloorUnits(const char* xmlPath);

}  // namespace tolvik_bench
