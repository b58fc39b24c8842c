// Test helpers for streams: a whole-stream snapshot to compare before and
// after a hook call, and a builder from a table of slots.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "hostsdk/stream.h"

namespace tolvik_test {

struct SlotRow {
  const char* name;
  const char* value;
  uint64_t tag = 0;
  const char* facets = "";
};

inline hostsdk::Stream MakeStream(std::initializer_list<SlotRow> rows) {
  hostsdk::Stream stream;
  for (const SlotRow& row : rows) stream.Add(row.name, row.value, row.tag, row.facets);
  return stream;
}

// Every element of the three lists with its tag, for equality checks.
struct Snapshot {
  struct Element {
    std::string text;
    uint64_t tag;
    bool operator==(const Element&) const = default;
  };
  std::vector<Element> names, values, facets;
  bool operator==(const Snapshot&) const = default;
};

inline std::vector<Snapshot::Element> ElementsOf(const CStrList& list) {
  std::vector<Snapshot::Element> out;
  for (uint32_t i = 0; i < list.GetLength(); ++i) {
    uint64_t tag = 0;
    std::string text = list.GetTextAt(i, &tag);
    out.push_back({std::move(text), tag});
  }
  return out;
}

inline Snapshot SnapshotOf(const hostsdk::Stream& stream) {
  return {ElementsOf(stream.names), ElementsOf(stream.values), ElementsOf(stream.facets)};
}

inline std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
  auto put = [&os](const char* label, const std::vector<Snapshot::Element>& elements) {
    os << label << ":";
    for (const auto& e : elements) os << " [" << e.text << "|" << e.tag << "]";
    os << "\n";
  };
  put("names", s.names);
  put("values", s.values);
  put("facets", s.facets);
  return os;
}

}  // namespace tolvik_test
