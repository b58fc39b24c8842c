/*
 * Reads and writes the number kept under kLocFacet in a slot's facet blob. Reading by name finds
 * the index and hands over to the read by index; writing finds the index itself, changes the blob
 * in the caller's working string and stores it back in the list. The caller's facet and blob are
 * overwritten along the way.
 */
#include "slots/loc_marker.h"

#include <utility>

namespace tolvik {

std::optional<double> ReadLocMarker(const CStrList* facets, uint32_t index, CzevFacet& facet,
                                    CzevString& blob, bool skipEmptyBlob, MarkerTest test) {
  // Clearing first keeps an early return from leaving the previous slot's marker in the reused
  // facet.
  facet.Clear();
  if (!facets) return std::nullopt;
  blob = facets->GetTextAt(index);
  if (skipEmptyBlob && blob.IsEmpty()) return std::nullopt;
  // The facet-blob read takes its own copy: the working blob's text moves
  // into it rather than being copied once more.
  if (!CzevGUILib::GetValueFromFacetBlob(kLocFacet, std::move(blob), facet)) return std::nullopt;
  const bool usable = test == MarkerTest::kNumber ? facet.IsNumber() : (facet.IsValid() && facet.IsNumber());
  if (!usable) return std::nullopt;
  return facet.Number();
}

std::optional<double> ReadLocMarker(const CStrList* names, const CStrList* facets, const char* name,
                                    CzevFacet& facet, CzevString& blob, bool skipEmptyBlob,
                                    MarkerTest test) {
  // Needed here too, since an unknown name returns before the other overload clears the facet.
  facet.Clear();
  uint32_t index = 0;
  if (!names || !name || !names->GetIndex(name, index)) return std::nullopt;
  return ReadLocMarker(facets, index, facet, blob, skipEmptyBlob, test);
}

bool WriteLocMarker(const CStrList* names, CStrList* facets, const char* name, double code,
                    CzevFacet& facet, CzevString& blob, bool checkValid, bool skipEmptyBlob) {
  // Set before the lookup, so facet holds code even when the write then fails.
  facet.SetValue(code, nullptr);
  if (checkValid && !facet.IsValid()) return false;
  uint32_t index = 0;
  if (!names || !facets || !name || !names->GetIndex(name, index)) return false;
  blob = facets->GetTextAt(index);
  if (skipEmptyBlob && blob.IsEmpty()) return false;
  if (!CzevGUILib::AddValueToFacetBlob(kLocFacet, blob, facet)) return false;
  facets->SetAt(index, blob.Text(), 0);
  return true;
}

}  // namespace tolvik
