// How the stand-in host shows a text that came from a file, an argument or a
// hook to a person, in tables, messages, errors and traces alike, on a
// terminal and in the datasheet page: every byte shows and none acts on what
// shows it. The characters shown escaped are one table (EscapedCharacters):
// the C0 controls and DEL, the C1 controls (U+0080 to U+009F) and the format
// characters of Unicode's category Cf (Unicode 15.0: the bidirectional
// controls, the zero-width ones, the soft hyphen, the byte order mark, the
// tags, ...). Line feed, tab and carriage return are written \n, \t, \r;
// the other C0 controls and DEL as \xHH; the rest of the table as \uHHHH,
// or \UHHHHHHHH beyond U+FFFF; a byte that is not part of a valid UTF-8
// sequence (hostsdk/utf8.h) as \xHH. Everything else, non-ASCII letters
// included, is kept as it is. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hostsdk {

enum class QuoteForm {
  kQuoted,  // in double quotes, with " and \ written \" and \\, so the text reads back exactly
  kBare,    // the same escapes, without the surrounding quotes (table cells)
  kInline,  // quotes and backslashes as they are (whole messages, file names)
};

// A run of code points, first to last included.
struct CodeRange {
  uint32_t first;
  uint32_t last;
};

// The characters that QuoteText writes as escapes, in ascending order (the
// page takes the same table).
std::span<const CodeRange> EscapedCharacters();
bool IsEscapedCharacter(uint32_t code);

// text escaped in form. With limit > 0, a text longer than limit bytes is cut
// at the last whole character within them and "..." follows the quoted form.
std::string QuoteText(std::string_view text, QuoteForm form = QuoteForm::kQuoted, size_t limit = 0);

}  // namespace hostsdk
