// The converter that the units service keeps per pair of units texts and
// applies without a lock. With udunits2 it is udunits2's own. A build without
// udunits2 (Windows) converts the pairs that the udunits2 build tabulated:
// each converter is the pair's scale and offset as udunits2 gave them
// (units_pairs.h), and applying it computes what udunits2's own would.
#pragma once

#ifdef TOLVIK_UNITS_PAIR_TABLE

#include "units_pairs.h"

namespace hostsdk {

struct UnitConverter {
  double scale;
  double offset;
};

inline double ApplyConverter(const UnitConverter* converter, double value) {
  return units_pairs::ApplyScaleAndOffset(value, converter->scale, converter->offset);
}
inline void FreeConverter(UnitConverter* converter) { delete converter; }

}  // namespace hostsdk

#else

#include <udunits2.h>

namespace hostsdk {

using UnitConverter = cv_converter;
inline double ApplyConverter(const UnitConverter* converter, double value) {
  return cv_convert_double(converter, value);
}
inline void FreeConverter(UnitConverter* converter) { cv_free(converter); }

}  // namespace hostsdk

#endif
