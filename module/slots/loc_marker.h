// Location markers: the numeric "Loc" facet in a slot's facet blob, which says
// where the slot's value came from.
#pragma once

#include <cstdint>
#include <optional>

#include "host/dllist.h"
#include "host/zev_facet.h"
#include "host/zev_string.h"
#include "tolvik/store_conventions.h"

namespace tolvik {

// The codes LOC_COMPUTED, LOC_CLEARED, LOC_DEFAULTED and the facet's name
// kLocFacet are the stored data's conventions (tolvik/store_conventions.h).

// What a facet must be for ReadLocMarker to take it as a marker.
enum class MarkerTest {
  kValidNumber,  // IsValid and IsNumber (a NaN is no marker)
  kNumber,       // IsNumber alone (a NaN is a marker)
};

// The marker of the slot at index: none when the slot has no "Loc" facet (or,
// with skipEmptyBlob, an empty blob) or the facet fails test. facet and blob
// are the caller's working objects, reused from marker to marker; the blob's
// text is handed on to the facet-blob read, so blob is not to be read after.
std::optional<double> ReadLocMarker(const CStrList* facets, uint32_t index, CzevFacet& facet,
                                    CzevString& blob, bool skipEmptyBlob,
                                    MarkerTest test = MarkerTest::kValidNumber);

// The same for the slot called name; none when the name is not in names.
std::optional<double> ReadLocMarker(const CStrList* names, const CStrList* facets, const char* name,
                                    CzevFacet& facet, CzevString& blob, bool skipEmptyBlob,
                                    MarkerTest test = MarkerTest::kValidNumber);

// Writes code as the "Loc" facet of the slot called name. True when written;
// false when the facet is not valid (with checkValid), the name is not in
// names, the blob is empty (with skipEmptyBlob) or the blob refuses the facet.
bool WriteLocMarker(const CStrList* names, CStrList* facets, const char* name, double code,
                    CzevFacet& facet, CzevString& blob, bool checkValid = true,
                    bool skipEmptyBlob = false);

}  // namespace tolvik
