#include "hostsdk/text_quote.h"

#include <cstdint>
#include <cstdio>

#include "hostsdk/utf8.h"

namespace hostsdk {
namespace {

// Code points that must not reach a terminal as they are: C1 controls and
// the controls that reorder text.
bool IsHiddenControl(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

void AppendHex(std::string& out, const char* format, unsigned value) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

}  // namespace

std::string QuoteText(std::string_view text, QuoteForm form, size_t limit) {
  const bool escapeQuotes = form != QuoteForm::kInline;
  std::string out = form == QuoteForm::kQuoted ? "\"" : "";
  out.reserve(text.size() + 2);
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code = 0;
    const size_t length = DecodeUtf8(text, i, code);
    if (limit > 0 && i + (length ? length : 1) > limit) break;
    if (length == 0) {
      AppendHex(out, "\\x%02X", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (code == '\n') {
      out += "\\n";
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if ((code == '"' || code == '\\') && escapeQuotes) {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code < 0x20 || code == 0x7F) {
      AppendHex(out, "\\x%02X", code);
    } else if (IsHiddenControl(code)) {
      AppendHex(out, "\\u%04X", code);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  if (form == QuoteForm::kQuoted) out += '"';
  if (i < text.size()) out += "...";
  return out;
}

}  // namespace hostsdk
