// The slot kinds' question that needs the units service: whether a units
// text is a quantity of a dimension (slot_kinds.h).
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

}  // namespace hostsdk
