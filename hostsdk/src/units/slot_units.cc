// The slot kinds' questions that need the units service: whether a units
// text is a quantity of a dimension, or one that the service knows at all
// (slot_kinds.h).
#include <string>

#include "hostsdk/slot_kinds.h"
#include "units_service.h"
#include "values/value_text.h"

namespace hostsdk {

bool IsUnitsOf(std::string_view units, Dimension dimension) {
  units = Trim(units, kWhiteSpace);
  if (units.empty() || units.size() > UnitsService::kMaxTextBytes) return false;
  if (IsOfferedUnits(units, dimension)) return true;
  const std::string text(units);
  double converted = 0;
  std::string reason;
  return UnitsService::Instance().Convert(text.c_str(), std::string(UnitsOf(dimension).reference).c_str(), 1.0,
                                          &converted, &reason);
}

bool IsKnownUnits(std::string_view units) {
  units = Trim(units, kWhiteSpace);
  if (units.empty() || units.size() > UnitsService::kMaxTextBytes) return false;
  if (IsOfferedUnits(units)) return true;
  // A text that the service reads converts into itself; the pair of two
  // identical texts is parsed like any other unless the host offers it.
  const std::string text(units);
  double converted = 0;
  std::string reason;
  return UnitsService::Instance().Convert(text.c_str(), text.c_str(), 1.0, &converted, &reason);
}

std::optional<Dimension> DimensionOfUnits(std::string_view units) {
  for (const DimensionUnits& d : Dimensions()) {
    if (IsUnitsOf(units, d.dimension)) return d.dimension;
  }
  return std::nullopt;
}

}  // namespace hostsdk
