/*
 * Reads and writes blobs of "name=value" entries joined by ";", in which special bytes appear as
 * "%" and two hex digits. Both readers go through WalkEntries, which checks an entry's form and
 * escapes before passing it on, so their callbacks can ignore what Unescape returns. They answer
 * for an empty blob themselves, because the walk would call it malformed. EscapeFacetText makes a
 * single name or value fit to be put into a blob.
 */
#include "facet_blob.h"

namespace hostsdk {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    // An escape needs three bytes, so a "%4" at the end fails, while "%41" gives 4 * 16 + 1 = 65,
    // "A".
    if (raw.size() - i < 3) return false;
    const int high = HexValue(raw[i + 1]);
    const int low = HexValue(raw[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 text, do not compare as below
// 0x20 and stay unescaped.
bool NeedsEscape(unsigned char c) { return c == '%' || c == ';' || c == '=' || c < 0x20 || c == 0x7f; }

// True when every '%' in raw starts a valid escape.
bool EscapesValid(std::string_view raw) {
  for (size_t i = raw.find('%'); i != std::string_view::npos; i = raw.find('%', i + 3)) {
    if (raw.size() - i < 3 || HexValue(raw[i + 1]) < 0 || HexValue(raw[i + 2]) < 0) return false;
  }
  return true;
}

// Whether the raw (escaped) name reads as name.
bool NameIs(std::string_view rawName, std::string_view name) {
  // Without an escape the raw name is compared in place, which spares building a string.
  if (rawName.find('%') == std::string_view::npos) return rawName == name;
  std::string unescaped;
  return Unescape(rawName, unescaped) && unescaped == name;
}

// Calls visit(begin, end, rawName, rawValue) for each entry of a non-empty
// blob, in order, as long as the blob is well formed; false when it is not
// (the entries before the fault have been visited).
template <class Visit>
bool WalkEntries(std::string_view blob, Visit visit) {
  size_t begin = 0;
  while (true) {
    size_t end = blob.find(';', begin);
    if (end == std::string_view::npos) end = blob.size();
    const std::string_view raw = blob.substr(begin, end - begin);
    const size_t equals = raw.find('=');
    // A name must not be empty, but a value may be. Only the first "=" splits, so "a=b=c" has the
    // value "b=c". A trailing ";" leaves an empty last entry, which makes "a=1;" malformed.
    if (equals == 0 || equals == std::string_view::npos || !EscapesValid(raw)) return false;
    visit(begin, end, raw.substr(0, equals), raw.substr(equals + 1));
    if (end == blob.size()) return true;
    begin = end + 1;
  }
}

}  // namespace

BlobLookup FindFacetEntry(std::string_view blob, std::string_view name, size_t& begin, size_t& end,
                          std::string* value) {
  if (blob.empty()) return BlobLookup::kAbsent;
  bool found = false;
  const bool wellFormed =
      WalkEntries(blob, [&](size_t entryBegin, size_t entryEnd, std::string_view rawName, std::string_view rawValue) {
        // The first of several entries with the same name wins. The walk still goes on to the end,
        // so a fault after the match gives kMalformed; begin, end and value may be set by then and
        // count only with kFound.
        if (found || !NameIs(rawName, name)) return;
        found = true;
        begin = entryBegin;
        end = entryEnd;
        if (value) Unescape(rawValue, *value);
      });
  if (!wellFormed) return BlobLookup::kMalformed;
  return found ? BlobLookup::kFound : BlobLookup::kAbsent;
}

bool ParseFacetBlob(std::string_view blob, std::vector<BlobEntry>& entries) {
  entries.clear();
  if (blob.empty()) return true;
  // On false, entries keeps those read before the fault.
  return WalkEntries(blob, [&](size_t begin, size_t end, std::string_view rawName, std::string_view rawValue) {
    BlobEntry entry{begin, end, {}, {}};
    Unescape(rawName, entry.name);
    Unescape(rawValue, entry.value);
    entries.push_back(std::move(entry));
  });
}

std::string EscapeFacetText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (NeedsEscape(u)) {
      out += '%';
      // The high four bits come first, in upper case: ";" is 0x3B and becomes "%3B".
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace hostsdk
