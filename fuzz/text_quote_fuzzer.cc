// The host's quoting of texts for a person: any bytes give a text that is
// valid UTF-8 and holds none of the characters shown escaped (C0 controls,
// DEL, C1 controls, Unicode's format characters: the bidirectional and
// zero-width controls among them), the quoted form reads back to exactly the
// bytes given, the bare form is the quoted one without its quotes, and a cut
// text is a whole-character prefix of the full one.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "hostsdk/text_quote.h"
#include "hostsdk/utf8.h"

namespace {

using hostsdk::QuoteForm;
using hostsdk::QuoteText;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads the escapes of the quoted form back (the oracle): the inside of the
// quotes of text, unescaped. Aborts on anything that the form cannot hold.
std::string Unquote(const std::string& text) {
  FUZZ_CHECK(text.size() >= 2 && text.front() == '"' && text.back() == '"');
  std::string out;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const char c = text[i];
    FUZZ_CHECK(c != '"');  // a quote inside is always escaped
    if (c != '\\') {
      out += c;
      continue;
    }
    FUZZ_CHECK(i + 2 < text.size());
    const char kind = text[++i];
    if (kind == 'n') {
      out += '\n';
    } else if (kind == 't') {
      out += '\t';
    } else if (kind == 'r') {
      out += '\r';
    } else if (kind == '"' || kind == '\\') {
      out += kind;
    } else if (kind == 'x' || kind == 'u' || kind == 'U') {
      const size_t digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
      FUZZ_CHECK(i + digits + 1 < text.size());
      uint32_t code = 0;
      for (size_t k = 1; k <= digits; ++k) {
        const int v = HexValue(text[i + k]);
        FUZZ_CHECK(v >= 0);
        code = code * 16 + static_cast<uint32_t>(v);
      }
      i += digits;
      if (kind == 'x')
        out += static_cast<char>(code);
      else
        AppendUtf8(out, code);
    } else {
      FUZZ_CHECK(false);  // no other escape
    }
  }
  return out;
}

// Nothing in text may act on what shows it: no character of the table (the
// table itself is checked against Unicode's database by the tests).
void CheckShowable(const std::string& text) {
  FUZZ_CHECK(hostsdk::IsValidUtf8(text));
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t length = hostsdk::DecodeUtf8(text, i, code);
    FUZZ_CHECK(length > 0 && !hostsdk::IsEscapedCharacter(code));
    i += length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string quoted = QuoteText(text);
  CheckShowable(quoted);
  FUZZ_CHECK(Unquote(quoted) == text);
  FUZZ_CHECK(QuoteText(text, QuoteForm::kBare) == quoted.substr(1, quoted.size() - 2));
  const std::string inline_form = QuoteText(text, QuoteForm::kInline);
  CheckShowable(inline_form);
  // A valid text that needs no escape is shown as it is.
  if (hostsdk::IsValidUtf8(text) && Unquote(quoted).size() == quoted.size() - 2) FUZZ_CHECK(inline_form == text);

  // Cut: the shown part is the quoted form of a prefix of at most limit bytes.
  const size_t limit = size > 0 ? 1 + data[0] % 24 : 1;
  const std::string cut = QuoteText(text, QuoteForm::kQuoted, limit);
  CheckShowable(cut);
  if (text.size() <= limit) {
    FUZZ_CHECK(cut == quoted);
  } else {
    FUZZ_CHECK(cut.size() >= 5 && cut.compare(cut.size() - 3, 3, "...") == 0);
    const std::string shown = Unquote(cut.substr(0, cut.size() - 3));
    FUZZ_CHECK(shown.size() <= limit && text.compare(0, shown.size(), shown) == 0);
    FUZZ_CHECK(shown.size() + 4 > limit);  // no more than one character left out at the cut
  }
  return 0;
}
