// Watches a request head while its bytes arrive, so that a request line or
// header line without end, too many header lines or too large a head are
// found at their first excess byte, not once the line or head has arrived.
// One scanner per request; it only reads what it is shown.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvik_http {

struct HeadLimits {
  size_t maxLineBytes;    // the request line, and each header line, without its CRLF
  size_t maxHeaderLines;  // header lines after the request line
  size_t maxHeadBytes;    // the whole head with its line ends and the blank line
};

class HeadScanner {
 public:
  enum class Verdict { kMore, kComplete, kRequestLineTooLong, kHeaderLineTooLong, kTooManyHeaderLines, kHeadTooLarge };

  explicit HeadScanner(HeadLimits limits) : limits_(limits) {}

  // received holds the request from its first byte on, as far as it has
  // arrived; only the bytes not seen before are looked at.
  Verdict Scan(std::string_view received);
  // Once kComplete: the bytes of the head, its blank line included.
  size_t headBytes() const { return headBytes_; }

 private:
  const HeadLimits limits_;
  size_t seen_ = 0;
  size_t lineStart_ = 0;
  size_t lines_ = 0;  // complete lines, the request line first
  size_t headBytes_ = 0;
};

}  // namespace tolvik_http
