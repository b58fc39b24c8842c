// A stream as the stand-in host keeps it: the three parallel slot lists that
// the hooks receive, wired so that value writes honour the "Lock" facet.
// Owns its lists; copies are deep and wired anew. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace hostsdk
