/*
 * Decodes the text of a request's target and looks up fields in a request. ParseQuery cuts the
 * query at its separators before it hands each piece to PercentDecode, and Header and Param scan
 * their lists in order, so the first of several equal names wins.
 */
#include "http_message.h"

namespace tolvik_http {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII only, so the result does not depend on the locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string PercentDecode(std::string_view text, bool plusIsBlank) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Both digits must be there: a trailing "%4" is copied as it stands. After a bad escape only
    // the "%" is consumed, so "%%41" gives "%A".
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += plusIsBlank && c == '+' ? ' ' : c;
  }
  return out;
}

FieldList ParseQuery(std::string_view query) {
  FieldList params;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" splits: "a=b=c" gives a the value "b=c". An encoded "%26" or "%3D" is not
    // yet decoded here, so it stays part of the name or value.
    const size_t eq = pair.find('=');
    params.emplace_back(PercentDecode(pair.substr(0, eq), true),
                        eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true));
  }
  return params;
}

// The view points into headers and lasts only as long as they do. A missing header and an empty
// one look alike; HeaderCount tells them apart.
std::string_view HttpRequest::Header(std::string_view name) const {
  for (const auto& [field, value] : headers)
    if (EqualsIgnoringCase(field, name)) return value;
  return {};
}

std::string_view HttpRequest::Param(std::string_view name) const {
  for (const auto& [param, value] : query)
    if (param == name) return value;
  return {};
}

size_t HttpRequest::HeaderCount(std::string_view name) const {
  size_t count = 0;
  for (const auto& field : headers) count += EqualsIgnoringCase(field.first, name);
  return count;
}

}  // namespace tolvik_http
