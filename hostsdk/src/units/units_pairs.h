// The table of units pairs that a build without udunits2 converts: generated
// by the udunits2 build (hostsdk/tools/units_pair_table.cc) from every units
// text that the system serves (the shipped store's, the sample streams', the
// tests'), with each convertible ordered pair's scale and offset as udunits2
// gives them. Read only; safe from any thread.
#pragma once

#include <cstddef>

namespace hostsdk::units_pairs {

struct Pair {
  unsigned from;  // indexes of kTexts
  unsigned to;
  double scale;
  double offset;
};

// The texts, trimmed and sorted by their bytes; each one udunits2 reads.
extern const char* const kTexts[];
extern const std::size_t kTextCount;
// The pairs that convert, sorted by (from, to). A pair of texts of the table
// that is not here does not convert.
extern const Pair kPairs[];
extern const std::size_t kPairCount;

// value * scale + offset, as two roundings in the order in which udunits2
// rounds them; a pure scale adds no offset, so that -0 stays -0 as with
// udunits2.
inline double ApplyScaleAndOffset(double value, double scale, double offset) {
  const double scaled = value * scale;
  return offset == 0 ? scaled : scaled + offset;
}

}  // namespace hostsdk::units_pairs
