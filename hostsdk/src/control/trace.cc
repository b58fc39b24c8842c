#include "hostsdk/trace.h"

#include "hostsdk/text_quote.h"

namespace hostsdk {

namespace {
// Read by every host call, so a plain pointer in the initial thread-local
// block: no lookup of the library's block on each read.
thread_local TraceRecorder* currentTrace __attribute__((tls_model("initial-exec"))) = nullptr;
constexpr size_t kQuoteLimit = 160;
}  // namespace

TraceRecorder* CurrentTrace() { return currentTrace; }

std::string TraceQuote(const char* text) {
  return text ? QuoteText(text, QuoteForm::kQuoted, kQuoteLimit) : "(null)";
}

ScopedTrace::ScopedTrace(TraceRecorder* recorder) : previous_(currentTrace) { currentTrace = recorder; }
ScopedTrace::~ScopedTrace() { currentTrace = previous_; }

}  // namespace hostsdk
