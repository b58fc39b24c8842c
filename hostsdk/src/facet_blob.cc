/*
 * Reads and writes texts of the form name=value;name=value, where % and two hex digits stand for a
 * reserved byte. ParseFacetBlob splits at the raw separators before it unescapes each part, so an
 * escaped one stays data. EscapeFacetText makes a single name or value fit to be joined into such
 * a text.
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
    // The % and both digits must be present; %3B becomes 3 * 16 + 11 = 59, a semicolon.
    if (raw.size() - i < 3) return false;
    const int high = HexValue(raw[i + 1]);
    const int low = HexValue(raw[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 stays readable.
bool NeedsEscape(unsigned char c) { return c == '%' || c == ';' || c == '=' || c < 0x20 || c == 0x7f; }

}  // namespace

// Entries carry the offsets of their raw text: "a=1;b=2" gives 0 to 3 and 4 to 7. On failure, the
// entries read so far remain.
bool ParseFacetBlob(std::string_view blob, std::vector<BlobEntry>& entries) {
  entries.clear();
  if (blob.empty()) return true;
  size_t begin = 0;
  while (true) {
    size_t end = blob.find(';', begin);
    if (end == std::string_view::npos) end = blob.size();
    const std::string_view raw = blob.substr(begin, end - begin);
    const size_t equals = raw.find('=');
    // Also refuses a trailing semicolon, which leaves an empty last piece.
    if (equals == std::string_view::npos) return false;
    BlobEntry entry{begin, end, {}, {}};
    if (!Unescape(raw.substr(0, equals), entry.name) || entry.name.empty()) return false;
    if (!Unescape(raw.substr(equals + 1), entry.value)) return false;
    entries.push_back(std::move(entry));
    if (end == blob.size()) return true;
    begin = end + 1;
  }
}

std::string EscapeFacetText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (NeedsEscape(u)) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace hostsdk
