// The facet blob text: entries "name=value" joined by ';', with '%', ';', '='
// and control characters written %XX.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace hostsdk {

struct BlobEntry {
  size_t begin;  // the entry's raw text in the blob: [begin, end)
  size_t end;
  std::string name;   // unescaped
  std::string value;  // unescaped
};

// Splits blob into its entries; false when it is malformed (an entry without
// '=', an empty name, a bad escape). The empty blob has no entries.
bool ParseFacetBlob(std::string_view blob, std::vector<BlobEntry>& entries);

std::string EscapeFacetText(std::string_view text);

enum class BlobLookup { kMalformed, kAbsent, kFound };

// Finds the first entry called name without splitting the blob into strings:
// the hooks look up one facet per blob, often on every slot of a stream. On
// kFound, begin/end give the entry's raw text and value its unescaped value.
// A malformed blob answers kMalformed wherever the fault lies.
BlobLookup FindFacetEntry(std::string_view blob, std::string_view name, size_t& begin, size_t& end,
                          std::string* value);

}  // namespace hostsdk
