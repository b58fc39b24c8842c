/*
 * Turns arbitrary bytes into one line of printable text. QuoteText decodes one character at a
 * time, copies the harmless ones and writes the rest as backslash escapes, choosing by the sorted
 * range table that EscapedCharacters also exposes. Bytes that are not UTF-8 are escaped singly, so
 * no input is refused.
 */
#include "hostsdk/text_quote.h"

#include <cstdint>
#include <cstdio>

#include "hostsdk/utf8.h"

namespace hostsdk {
namespace {

// C0 and DEL, C1, and Unicode 15.0's category Cf (UnicodeData.txt).
constexpr CodeRange kEscaped[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

// The longest escape, \U and eight digits, takes 10 characters and the terminator, which fits the
// 12 bytes.
void AppendHex(std::string& out, const char* format, unsigned value) {
  char escaped[12];
  std::snprintf(escaped, sizeof escaped, format, value);
  out += escaped;
}

}  // namespace

std::span<const CodeRange> EscapedCharacters() { return kEscaped; }

bool IsEscapedCharacter(uint32_t code) {
  for (const CodeRange& range : kEscaped) {
    // Relies on the ranges being sorted: 'A' (0x41) lies below the second range's 0x7F, so the
    // search ends there.
    if (code < range.first) return false;
    if (code <= range.last) return true;
  }
  return false;
}

std::string QuoteText(std::string_view text, QuoteForm form, size_t limit) {
  const bool escapeQuotes = form != QuoteForm::kInline;
  std::string out = form == QuoteForm::kQuoted ? "\"" : "";
  out.reserve(text.size() + 2);
  size_t i = 0;
  while (i < text.size()) {
    uint32_t code = 0;
    const size_t length = DecodeUtf8(text, i, code);
    // The limit counts bytes of the source, not of the output, and never splits a character; 0
    // means no limit.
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
    } else if (!IsEscapedCharacter(code)) {
      out.append(text.substr(i, length));
    } else if (code < 0x80) {
      AppendHex(out, "\\x%02X", code);
    } else if (code <= 0xFFFF) {
      AppendHex(out, "\\u%04X", code);
    } else {
      AppendHex(out, "\\U%08X", code);
    }
    i += length;
  }
  if (form == QuoteForm::kQuoted) out += '"';
  // The dots follow the closing quote, so they cannot be taken for part of the text.
  if (i < text.size()) out += "...";
  return out;
}

}  // namespace hostsdk
