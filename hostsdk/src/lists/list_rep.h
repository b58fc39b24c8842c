// The representation behind CDLList, shared by the list's own members and the
// slot-value functions (which must find, read and write without tracing or
// faulting as the public calls do).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dllist.h"

struct CDLList::Rep {
  struct Entry {
    std::string text;
    uint64_t tag = 0;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::vector<Entry> entries;
  std::string label;
  // Text -> index of its first element. Built by the first lookup, so that
  // lists never searched by text (a stream's values and facet blobs) never
  // pay for it; then kept up to date as elements are appended and replaced,
  // and rebuilt on the next lookup when a replacement removed the first
  // occurrence of a text.
  mutable std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> first;
  mutable bool stale = true;
  // The text last found and its first index: a hook that writes a slot by
  // name looks the name up twice in a row (the value, then the marker).
  // Dropped whenever an element's text is replaced.
  mutable std::string lastText;
  mutable uint32_t lastIndex = 0;
  mutable bool lastValid = false;

  bool Find(std::string_view text, uint32_t& index) const;
  void Append(std::string text, uint64_t tag);
  bool Replace(uint32_t index, std::string text, uint64_t tag);
};

// Internal access to a list's representation.
struct CDLListAccess {
  static const CDLList::Rep& Of(const CDLList& list) { return *list.rep_; }
  static CDLList::Rep& Of(CDLList& list) { return *list.rep_; }
};
