// A stream as the stand-in host keeps it: the three parallel slot lists that
// the hooks receive, wired so that value writes honour the "Lock" facet.
// Owns its lists; copies are deep and wired anew. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/dllist.h"

namespace hostsdk {

struct Stream {
  CStrList names;
  CStrList values;
  CStrList facets;

  Stream() {
    names.SetLabel("slotNames");
    values.SetLabel("slotValues");
    facets.SetLabel("slotFacets");
    values.SetFacetList(&facets);
  }
  Stream(const Stream& o) : names(o.names), values(o.values), facets(o.facets) { values.SetFacetList(&facets); }
  Stream& operator=(const Stream& o) {
    names = o.names;
    values = o.values;
    facets = o.facets;
    values.SetFacetList(&facets);
    return *this;
  }

  void Add(const char* name, const char* value, uint64_t tag = 0, const char* facetBlob = "") {
    names.Append(name);
    values.Append(value, tag);
    facets.Append(facetBlob);
  }
  std::string Value(const char* name) const {
    uint32_t i = 0;
    return names.GetIndex(name, i) ? values.GetTextAt(i) : std::string();
  }
  uint64_t Tag(const char* name) const {
    uint32_t i = 0;
    uint64_t tag = 0;
    if (names.GetIndex(name, i)) values.GetTextAt(i, &tag);
    return tag;
  }
  std::string Facets(const char* name) const {
    uint32_t i = 0;
    return names.GetIndex(name, i) ? facets.GetTextAt(i) : std::string();
  }
};

// The host's own reading and building of a stream's lists, neither traced
// nor subject to fault injection (not calls of a hook).

// A slot read where it lies; the views stay valid until the stream changes.
// A part out of range of its list is empty.
struct SlotView {
  std::string_view name;
  std::string_view value;
  uint64_t tag = 0;
  std::string_view facets;
};
SlotView SlotAt(const Stream& stream, uint32_t index);
// The index of the first slot called name, when one is.
bool FindSlotIndex(const Stream& stream, std::string_view name, uint32_t& index);
// Appends a slot, its texts moved in, unless the stream holds one called
// name already: then nothing is appended and the answer is false.
bool AddNewSlot(Stream& stream, std::string&& name, std::string&& value, uint64_t tag, std::string&& facets);
// Room for slots slots in each list.
void ReserveSlots(Stream& stream, size_t slots);

}  // namespace hostsdk
