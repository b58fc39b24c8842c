// A udunits2 unit system of the units service, with the spellings of process
// engineering that udunits2 lacks or reads otherwise (hostsdk/process_spellings.h:
// "C", "F", "R" as temperatures, "psig"/"barg"/"kPag" as gauge pressures,
// "cP", "gal", "lbmol", ...) mapped onto it.
//
// A UnitSystem owns its ut_system and frees it on destruction; the converters
// that MakeConverter returns belong to the caller (cv_free). Nothing here is
// thread-safe: udunits2's parser keeps global state, so the caller serialises
// every call. Applying a converter (cv_convert_double) needs no lock.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <udunits2.h>

namespace hostsdk {

class UnitSystem {
 public:
  // Reads the udunits2 database at path (null: udunits2's own, as it finds
  // it), silencing udunits2's own messages, and adds the process spellings.
  // Null with a reason when either step fails.
  static std::unique_ptr<UnitSystem> Load(const char* path, std::string* reason);

  ~UnitSystem();
  UnitSystem(const UnitSystem&) = delete;
  UnitSystem& operator=(const UnitSystem&) = delete;

  enum class Outcome {
    kConverter,     // made
    kUnknown,       // a text names a unit this system does not hold
    kUnreadable,    // a text is not a units expression: no system would read it
    kIncompatible,  // both read, and no conversion joins them
  };
  // A converter from `from` into `to` (trimmed texts, `to` not empty) into
  // *converter, or a short reason.
  Outcome MakeConverter(std::string_view from, std::string_view to, cv_converter** converter,
                        std::string* reason) const;

 private:
  explicit UnitSystem(ut_system* system) : system_(system) {}
  bool AddSpellings(std::string* reason);
  bool MapSymbol(const char* symbol, ut_unit* unit, std::string* reason);

  ut_system* system_;
};

}  // namespace hostsdk
