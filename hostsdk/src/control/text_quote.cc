#include "hostsdk/text_quote.h"

#include <cstdint>
#include <cstdio>

namespace hostsdk {
namespace {

// The length of the well-formed UTF-8 sequence at text[i] and its code
// point; 0 when the bytes there are no such sequence.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t length;
  uint32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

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

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t length = DecodeUtf8(text, i, code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace hostsdk
