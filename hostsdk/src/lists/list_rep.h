// The representation behind CDLList, shared by the list's own members and the
// slot-value functions (which must find, read and write without tracing or
// faulting as the public calls do).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dllist.h"

struct CDLList::Rep {
  struct Entry {
    std::string text;
    uint64_t tag = 0;
  };

  std::vector<Entry> entries;
  std::string label;
  // Text -> index of its first element: open addressing with linear probing,
  // each slot holding the text's hash and the element's index, the texts
  // themselves staying in entries (one cache miss for the slot, one for the
  // element). Built by the first lookup, so that lists never searched by
  // text (a stream's values and facet blobs) never pay for it; then kept up
  // to date as elements are appended and replaced, and rebuilt on the next
  // lookup when a replacement removed the first occurrence of a text or the
  // table grew past half full.
  struct IndexSlot {
    uint32_t hash;
    uint32_t index;  // kNoElement: the slot is free
  };
  static constexpr uint32_t kNoElement = UINT32_MAX;
  mutable std::vector<IndexSlot> index;
  mutable size_t indexed = 0;  // slots in use
  mutable bool stale = true;
  // The text last found and its first index: a hook that writes a slot by
  // name looks the name up twice in a row (the value, then the marker).
  // Dropped whenever an element's text is replaced.
  mutable std::string lastText;
  mutable uint32_t lastIndex = 0;
  mutable bool lastValid = false;

  bool Find(std::string_view text, uint32_t& found) const;
  void Append(std::string text, uint64_t tag);
  bool Replace(uint32_t at, std::string text, uint64_t tag);
  void Clear();

 private:
  static uint32_t HashOf(std::string_view text) {
    return static_cast<uint32_t>(std::hash<std::string_view>{}(text));
  }
  // The slot that holds text, or the free slot where it would go.
  IndexSlot& Probe(std::string_view text, uint32_t hash) const;
  // Records element at as the first holder of its text unless an earlier
  // element holds it; false when the table is too full (then it is stale).
  bool Index(uint32_t at) const;
  void Rebuild() const;
};

// Internal access to a list's representation.
struct CDLListAccess {
  static const CDLList::Rep& Of(const CDLList& list) { return *list.rep_; }
  static CDLList::Rep& Of(CDLList& list) { return *list.rep_; }
};
