// What every floor of the hooks does as the hooks do, written once for them:
// the properties of each phase case in the hook's order, the comparison of
// mass flows to the millionth, the fixed number form ("%f") and the
// mass-balance hooks' messages. Constants and pure functions.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace tolvik_bench {

// The properties of one phase case; the phase mass flow (at massFlow) also
// goes into "TOTAL MASS FLOW".
struct PhaseCase {
  const char* const* properties;
  size_t count;
  size_t massFlow;
};
inline constexpr const char* kSolidProperties[] = {"TEMPERATURE", "PRESSURE", "SOLID MASS FLOW",
                                                   "SOLID MASS DENSITY"};
inline constexpr const char* kLiquidProperties[] = {
    "TEMPERATURE",         "PRESSURE",         "LIQUID MASS DENSITY",           "LIQUID MASS FLOW",
    "LIQUID CONDUCTIVITY", "LIQUID VISCOSITY", "LIQUID SPECIFIC HEAT CAPACITY", "SURFACE TENSION"};
inline constexpr const char* kVaporProperties[] = {"TEMPERATURE",        "PRESSURE",        "VAPOR MASS DENSITY",
                                                   "VAPOR MASS FLOW",    "VAPOR CONDUCTIVITY", "VAPOR VISCOSITY",
                                                   "VAPOR SPECIFIC HEAT CAPACITY"};
inline constexpr PhaseCase kSolidCase = {kSolidProperties, std::size(kSolidProperties), 2};
inline constexpr PhaseCase kLiquidCase = {kLiquidProperties, std::size(kLiquidProperties), 3};
inline constexpr PhaseCase kVaporCase = {kVaporProperties, std::size(kVaporProperties), 3};

// Two flows compared as their millionths truncated to 64-bit integers; as
// they stand beyond that range.
inline bool SameScaled(double a, double b) {
  const double scaledA = a * 1e6;
  const double scaledB = b * 1e6;
  constexpr double kLimit = 9223372036854775808.0;
  if (std::fabs(scaledA) < kLimit && std::fabs(scaledB) < kLimit)
    return static_cast<int64_t>(scaledA) == static_cast<int64_t>(scaledB);
  return a == b;
}

// The "%f" text of value, in a buffer wide enough for any double.
struct FixedText {
  char text[400];
  explicit FixedText(double value) { std::snprintf(text, sizeof text, "%f", value); }
};

inline constexpr const char* kTotalWriteFailed = "Could not add Total Mass Flow slot information.  ERROR!!";
inline constexpr const char* kOutOfBalance =
    "Warning!  The total mass flow value specified is not in mass balance with the values given for the Liquid, "
    "Solid, and Vapor Mass Flows.";

}  // namespace tolvik_bench
