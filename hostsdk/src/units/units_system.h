// A unit system of the units service: what units texts mean, and the
// converters between them. The build takes one of two: a udunits2 unit
// system, with the spellings of process engineering that udunits2 lacks or
// reads otherwise (hostsdk/process_spellings.h: "C", "F", "R" as
// temperatures, "psig"/"barg"/"kPag" as gauge pressures, "cP", "gal",
// "lbmol", ...) mapped onto it (units_system.cc), or, where udunits2 is not
// built (Windows), the pairs that the udunits2 build tabulated from it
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
  // Reads the udunits2 database at path (null: udunits2's own, as it finds
  // it), silencing udunits2's own messages, and adds the process spellings.
  // Null with a reason when either step fails. The build without udunits2
  // reads no database file: its one system, the pair table, stands for
  // udunits2's own (null path), and every other path gives null.
  static std::unique_ptr<UnitSystem> Load(const char* path, std::string* reason);

  virtual ~UnitSystem() = default;

  enum class Outcome {
    kConverter,     // made
    kUnknown,       // a text names a unit this system does not hold
    kUnreadable,    // a text is not a units expression: no system would read it
    kIncompatible,  // both read, and no conversion joins them
  };
  // A converter from `from` into `to` (trimmed texts, `to` not empty) into
  // *converter, or a short reason.
  virtual Outcome MakeConverter(std::string_view from, std::string_view to, UnitConverter** converter,
                                std::string* reason) const = 0;
};

// The reason for a pair of texts that both mean units, but units that do not
// convert into each other.
inline std::string CannotConvertReason(std::string_view from, std::string_view to) {
  return "cannot convert \"" + std::string(from.substr(0, 48)) + "\" into \"" + std::string(to.substr(0, 48)) + "\"";
}

}  // namespace hostsdk
