/*
 * Finds where a request head ends, or which limit it breaks first, in a buffer that grows between
 * calls: each call resumes at seen_ and measures a line at its LF.
 */
#include "head_scanner.h"

namespace tolvik_http {

HeadScanner::Verdict HeadScanner::Scan(std::string_view received) {
  if (headBytes_) return Verdict::kComplete;
  const auto tooLong = [this] {
    return lines_ == 0 ? Verdict::kRequestLineTooLong : Verdict::kHeaderLineTooLong;
  };
  for (; seen_ < received.size(); ++seen_) {
    if (seen_ + 1 > limits_.maxHeadBytes) return Verdict::kHeadTooLarge;
    if (received[seen_] != '\n') continue;
    size_t length = seen_ - lineStart_;
    if (length > 0 && received[seen_ - 1] == '\r') --length;
    if (length > limits_.maxLineBytes) return tooLong();
    lineStart_ = seen_ + 1;
    if (length == 0 && lines_ > 0) {
      headBytes_ = seen_ + 1;
      return Verdict::kComplete;
    }
    // lines_ counts the request line too: with maxHeaderLines 2, a fourth line is refused unless
    // it is blank.
    if (++lines_ > limits_.maxHeaderLines + 1) return Verdict::kTooManyHeaderLines;
  }
  // A line still open may hold its CR as its last byte.
  if (received.size() - lineStart_ > limits_.maxLineBytes + 1) return tooLong();
  return Verdict::kMore;
}

}  // namespace tolvik_http
