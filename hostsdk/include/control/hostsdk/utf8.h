// The host's one UTF-8 decoder: well-formed UTF-8 has no stray continuation
// byte, no truncated or overlong sequence, no surrogate and nothing above
// U+10FFFF (the form JSON writers accept). Everything that checks or walks a
// text by characters (quoting for a person, stream files, served file names,
// JSON output) uses these. Stateless; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hostsdk {

// The length of the well-formed UTF-8 sequence that starts at text[at], with
// its code point in code; 0 when the bytes there are no such sequence (or at
// is past the end).
size_t DecodeUtf8(std::string_view text, size_t at, uint32_t& code);

// Whether the whole of text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);

}  // namespace hostsdk
