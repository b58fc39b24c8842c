// How the stand-in host shows a text that came from a file, an argument or a
// hook to a person, in tables, messages, errors and traces alike: every byte
// shows and none acts on the terminal. Line feed, tab and carriage return are
// written \n, \t, \r; the other C0 controls and DEL as \xHH; the C1 controls
// (U+0080 to U+009F) and the bidirectional controls (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) as \uHHHH; a byte that is not part of a
// valid UTF-8 sequence (hostsdk/utf8.h) as \xHH. Everything else, non-ASCII
// letters included, is kept as it is. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hostsdk {

enum class QuoteForm {
  kQuoted,  // in double quotes, with " and \ written \" and \\, so the text reads back exactly
  kBare,    // the same escapes, without the surrounding quotes (table cells)
  kInline,  // quotes and backslashes as they are (whole messages, file names)
};

// text escaped in form. With limit > 0, a text longer than limit bytes is cut
// at the last whole character within them and "..." follows the quoted form.
std::string QuoteText(std::string_view text, QuoteForm form = QuoteForm::kQuoted, size_t limit = 0);

}  // namespace hostsdk
