// The spellings of process engineering that udunits2 lacks or reads
// otherwise, as the units service maps them onto every unit system it loads:
// the host's meaning of these units texts. Also read by the build's reduction
// of the units database, which keeps whatever their definitions name, and by
// programs that must convert as the host does (the benchmarks' floors).
// Constant tables.
#pragma once

namespace hostsdk {

// A symbol defined through a udunits2 expression. All definitions are parsed
// before any symbol is mapped, so each means what udunits2 says. "K",
// "degC", "degF" and "degR" are udunits2's own and already right.
struct ProcessSpelling {
  const char* symbol;
  const char* definition;
};
inline constexpr ProcessSpelling kProcessSpellings[] = {
    // Temperatures, never coulomb, farad or roentgen. R is degree Rankine.
    {"C", "degC"},
    {"F", "degF"},
    {"R", "degR"},
    // Absolute pressures under the names that set them apart from gauge ones.
    {"psia", "psi"},
    {"bara", "bar"},
    {"kPaa", "kPa"},
    // Poise and centipoise (udunits2 knows "poise" by name only).
    {"P", "0.1 Pa*s"},
    {"cP", "0.001 Pa*s"},
    {"cp", "0.001 Pa*s"},
    {"cSt", "1e-6 m2/s"},
    {"dyn", "1e-5 N"},
    {"kmol", "1000 mol"},
    {"lbmol", "453.59237 mol"},
    {"hr", "3600 s"},
    // The US gallon, 231 cubic inches exactly (udunits2's "gallon" is rounded
    // to 3.785412 L, and its "gal" is the galileo).
    {"gal", "3.785411784e-3 m3"},
    // The International Table Btu, the one process datasheets mean.
    {"Btu", "1055.05585262 J"},
    {"BTU", "1055.05585262 J"},
};

// A gauge pressure: x of it is x + 1 standard atmosphere (101325 Pa) in its
// absolute unit.
struct GaugeSpelling {
  const char* symbol;
  const char* absolute;
};
inline constexpr GaugeSpelling kGaugeSpellings[] = {{"psig", "psi"}, {"barg", "bar"}, {"kPag", "kPa"}};

// One standard atmosphere in pascals (exact): the reference of gauge
// pressures, whose offsets are found through udunits2's pascal.
inline constexpr double kAtmosphereInPascals = 101325.0;
inline constexpr const char* kGaugeReference = "Pa";

}  // namespace hostsdk
