// The slot kinds' tables and the lookups that need nothing but them. This
// file is also compiled into the build's reduction of the units database,
// so it depends on the standard library and closest_texts.cc alone; IsUnitsOf, which asks the
// units service, lives with the service (units/slot_units.cc).
#include "hostsdk/slot_kinds.h"

#include <algorithm>
#include <array>

#include "hostsdk/closest_texts.h"

namespace hostsdk {
namespace {

using std::string_view_literals::operator""sv;

// Every text here converts into its reference unit (a test holds it), and
// every units text of the shipped sample stream and store is offered for
// its slot's dimension. "C", "F" and "R" are temperatures, also inside a
// compound unit, where they are intervals; gauge pressures are against one
// standard atmosphere.
constexpr std::array kTemperature = {"K"sv, "C"sv, "degC"sv, "°C"sv, "F"sv, "degF"sv, "°F"sv, "R"sv, "degR"sv};
constexpr std::array kPressure = {"Pa"sv,   "kPa"sv,  "kPaa"sv,  "kPag"sv,    "MPa"sv,  "bar"sv,
                                  "bara"sv, "barg"sv, "mbar"sv,  "atm"sv,     "kgf/cm2"sv, "mmHg"sv,
                                  "psi"sv,  "psia"sv, "psig"sv,  "inHg"sv};
constexpr std::array kMassFlow = {"kg/s"sv, "kg/min"sv, "kg/h"sv,   "kg/hr"sv, "g/s"sv,  "t/h"sv,
                                  "lb/s"sv, "lb/min"sv, "lb/h"sv,   "lb/hr"sv, "klb/h"sv};
constexpr std::array kMassDensity = {"kg/m3"sv, "g/cm3"sv,  "g/mL"sv,   "g/L"sv,
                                     "kg/L"sv,  "lb/ft3"sv, "lb/gal"sv, "lb/in3"sv};
constexpr std::array kThermalConductivity = {"W/(m*K)"sv,       "mW/(m*K)"sv,      "W/(m*C)"sv,
                                             "kcal/(h*m*C)"sv,  "Btu/(hr*ft*F)"sv, "BTU/(hr*ft*F)"sv,
                                             "Btu/(h*ft*F)"sv};
constexpr std::array kViscosity = {"Pa*s"sv, "mPa*s"sv, "uPa*s"sv,     "cP"sv,
                                   "cp"sv,   "P"sv,     "lb/(ft*s)"sv, "lb/(ft*h)"sv};
constexpr std::array kSpecificHeatCapacity = {"J/(kg*K)"sv,   "kJ/(kg*K)"sv,  "J/(g*K)"sv,    "kJ/(kg*C)"sv,
                                              "kcal/(kg*C)"sv, "cal/(g*C)"sv, "Btu/(lb*F)"sv, "BTU/(lb*F)"sv};
constexpr std::array kSurfaceTension = {"N/m"sv, "mN/m"sv, "dyn/cm"sv};
constexpr std::array kMolarMass = {"kg/mol"sv, "g/mol"sv, "kg/kmol"sv, "lb/lbmol"sv};

// In the order of the enumeration.
constexpr DimensionUnits kDimensions[] = {
    {Dimension::kTemperature, "temperature", "K", kTemperature},
    {Dimension::kPressure, "pressure", "Pa", kPressure},
    {Dimension::kMassFlow, "mass flow", "kg/s", kMassFlow},
    {Dimension::kMassDensity, "mass density", "kg/m3", kMassDensity},
    {Dimension::kThermalConductivity, "thermal conductivity", "W/(m*K)", kThermalConductivity},
    {Dimension::kViscosity, "viscosity", "Pa*s", kViscosity},
    {Dimension::kSpecificHeatCapacity, "specific heat capacity", "J/(kg*K)", kSpecificHeatCapacity},
    {Dimension::kSurfaceTension, "surface tension", "N/m", kSurfaceTension},
    {Dimension::kMolarMass, "molar mass", "kg/mol", kMolarMass},
};

constexpr bool InEnumerationOrder() {
  for (size_t i = 0; i < std::size(kDimensions); ++i) {
    if (static_cast<size_t>(kDimensions[i].dimension) != i) return false;
    if (kDimensions[i].offered.empty() || kDimensions[i].offered.front() != kDimensions[i].reference) return false;
  }
  return true;
}
static_assert(InEnumerationOrder(), "one row per dimension, in order, each list led by its reference unit");

constexpr SlotKind kStreamSlots[] = {
    {"BASE STREAM", std::nullopt},
    {"DESCRIPTION", std::nullopt},
    {"PRIMARY FLUID COMPONENT", std::nullopt},
    {"TEMPERATURE", Dimension::kTemperature},
    {"PRESSURE", Dimension::kPressure},
    {"TOTAL MASS FLOW", Dimension::kMassFlow},
    {"LIQUID MASS FLOW", Dimension::kMassFlow},
    {"VAPOR MASS FLOW", Dimension::kMassFlow},
    {"SOLID MASS FLOW", Dimension::kMassFlow},
    {"MOLECULAR WEIGHT", Dimension::kMolarMass},
    {"SOLID MASS DENSITY", Dimension::kMassDensity},
    {"LIQUID MASS DENSITY", Dimension::kMassDensity},
    {"VAPOR MASS DENSITY", Dimension::kMassDensity},
    {"LIQUID CONDUCTIVITY", Dimension::kThermalConductivity},
    {"LIQUID VISCOSITY", Dimension::kViscosity},
    {"LIQUID SPECIFIC HEAT CAPACITY", Dimension::kSpecificHeatCapacity},
    {"SURFACE TENSION", Dimension::kSurfaceTension},
    {"VAPOR CONDUCTIVITY", Dimension::kThermalConductivity},
    {"VAPOR VISCOSITY", Dimension::kViscosity},
    {"VAPOR SPECIFIC HEAT CAPACITY", Dimension::kSpecificHeatCapacity},
};

}  // namespace

std::span<const SlotKind> StreamSlotKinds() { return kStreamSlots; }

std::span<const DimensionUnits> Dimensions() { return kDimensions; }

const DimensionUnits& UnitsOf(Dimension dimension) { return kDimensions[static_cast<size_t>(dimension)]; }

std::optional<Dimension> SlotDimension(std::string_view slotName) {
  for (const SlotKind& kind : kStreamSlots) {
    if (kind.slot == slotName) return kind.dimension;
  }
  return std::nullopt;
}

bool IsOfferedUnits(std::string_view units, Dimension dimension) {
  const auto& offered = UnitsOf(dimension).offered;
  return std::find(offered.begin(), offered.end(), units) != offered.end();
}

bool IsOfferedUnits(std::string_view units) {
  return std::any_of(std::begin(kDimensions), std::end(kDimensions),
                     [units](const DimensionUnits& d) { return IsOfferedUnits(units, d.dimension); });
}

std::vector<std::string_view> ClosestUnits(std::string_view units, Dimension dimension, size_t count) {
  const auto& offered = UnitsOf(dimension).offered;
  std::vector<std::string_view> closest;
  for (size_t i : ClosestTexts(units, offered, count)) closest.push_back(offered[i]);
  return closest;
}

}  // namespace hostsdk
