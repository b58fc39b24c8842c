#include "hostsdk/trace.h"

#include <cstdio>

namespace hostsdk {

namespace {
// Read by every host call, so a plain pointer in the initial thread-local
// block: no lookup of the library's block on each read.
thread_local TraceRecorder* currentTrace __attribute__((tls_model("initial-exec"))) = nullptr;
constexpr size_t kQuoteLimit = 160;
}  // namespace

TraceRecorder* CurrentTrace() { return currentTrace; }

std::string TraceQuote(const char* text) {
  if (!text) return "(null)";
  std::string out = "\"";
  size_t i = 0;
  for (; text[i] && i < kQuoteLimit; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (text[i]) out += "...";
  return out;
}

ScopedTrace::ScopedTrace(TraceRecorder* recorder) : previous_(currentTrace) { currentTrace = recorder; }
ScopedTrace::~ScopedTrace() { currentTrace = previous_; }

}  // namespace hostsdk
