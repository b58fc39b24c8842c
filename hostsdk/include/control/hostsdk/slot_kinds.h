// What each slot of the stream layout holds, written once for the whole host:
// a text, or a quantity of one dimension. Each dimension has its reference
// unit and the units texts that the host offers for it (for suggestions, the
// closest spellings of a mistyped text, and the datasheet's units picker).
// The store builder, the host application's edit checks and the build's
// reduction of the units database all read this table. Slots outside it hold
// text.
//
// Constant tables; every function is thread-safe. IsUnitsOf asks the units
// service, which may load its unit database on that first use.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hostsdk {

enum class Dimension {
  kTemperature,
  kPressure,
  kMassFlow,
  kMassDensity,
  kThermalConductivity,
  kViscosity,  // dynamic
  kSpecificHeatCapacity,
  kSurfaceTension,
  kMolarMass,
};

struct DimensionUnits {
  Dimension dimension;
  std::string_view name;       // "mass flow", as a message names it
  std::string_view reference;  // "kg/s", the SI unit that a text is checked against
  // The units texts offered, the reference unit first, then the others in the
  // order a picker shows them: SI and metric, then US customary.
  std::span<const std::string_view> offered;
};

struct SlotKind {
  std::string_view slot;                 // "LIQUID MASS FLOW"
  std::optional<Dimension> dimension;    // none: the slot holds text
};

// The slots of the stream layout in its order, each with what it holds.
std::span<const SlotKind> StreamSlotKinds();

// Every dimension, in the order of the enumeration.
std::span<const DimensionUnits> Dimensions();
const DimensionUnits& UnitsOf(Dimension dimension);

// The dimension of the quantity that the slot called slotName holds; none
// for a text slot and for every name outside the table (names are the
// host's upper-case texts, compared exactly).
std::optional<Dimension> SlotDimension(std::string_view slotName);

// Whether units is, byte for byte, one of the texts offered for dimension,
// or for any dimension.
bool IsOfferedUnits(std::string_view units, Dimension dimension);
bool IsOfferedUnits(std::string_view units);

// Whether the units service reads units (blanks around it ignored) as a
// quantity of dimension: a text that it converts into the dimension's
// reference unit. An offered text answers at once; any other is parsed.
// Blank units are not units of any dimension.
bool IsUnitsOf(std::string_view units, Dimension dimension);

// Whether the units service reads units (blanks around it ignored) at all:
// a text that it can convert into itself.
bool IsKnownUnits(std::string_view units);

// The dimension of the table whose quantity the units service reads units
// as; none for a text it does not know and for units of any other quantity.
std::optional<Dimension> DimensionOfUnits(std::string_view units);

// Up to count of the texts offered for dimension that are closest to units,
// nearest first, as ClosestTexts (closest_texts.h) ranks them.
std::vector<std::string_view> ClosestUnits(std::string_view units, Dimension dimension, size_t count = 3);

}  // namespace hostsdk
