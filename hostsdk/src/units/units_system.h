// The unit system of the units service: what units texts mean, and the
// converters between them. The build takes one of two: udunits2 with the
// spellings of process engineering that udunits2 lacks or reads otherwise
// ("C", "F", "R" as temperatures, "psig"/"barg" as gauge pressures, "cP",
// "lbmol", ...; units_system.cc), or, where udunits2 is not built
// (Windows), the pairs that the udunits2 build tabulated from it
// (units_pair_system.cc).
//
// The converters that MakeConverter returns belong to the caller
// (FreeConverter). Nothing here is thread-safe: udunits2's parser keeps
// global state, so the caller serialises every call. Applying a converter
// (ApplyConverter) needs no lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "units_converter.h"

namespace hostsdk {

class UnitSystem {
 public:
  // The unit system, ready to convert; null with a reason when it cannot be
  // loaded.
  static std::unique_ptr<UnitSystem> Load(std::string* reason);

  virtual ~UnitSystem() = default;

  // A converter from `from` into `to` (texts trimmed of surrounding white
  // space here), or null with a short reason.
  virtual UnitConverter* MakeConverter(std::string_view from, std::string_view to, std::string* reason) const = 0;
};

// The reason for a pair of texts that both mean units, but units that do not
// convert into each other.
inline std::string CannotConvertReason(std::string_view from, std::string_view to) {
  return "cannot convert \"" + std::string(from.substr(0, 48)) + "\" into \"" + std::string(to.substr(0, 48)) + "\"";
}

}  // namespace hostsdk
