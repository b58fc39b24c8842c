#include "hostsdk/trace.h"

#include "hostsdk/text_quote.h"

namespace hostsdk {

namespace {
thread_local TraceRecorder* currentTrace = nullptr;
constexpr size_t kQuoteLimit = 160;
}  // namespace

TraceRecorder* CurrentTrace() { return currentTrace; }

std::string TraceQuote(const char* text) {
  return text ? QuoteText(text, QuoteForm::kQuoted, kQuoteLimit) : "(null)";
}

ScopedTrace::ScopedTrace(TraceRecorder* recorder) : previous_(currentTrace) { currentTrace = recorder; }
ScopedTrace::~ScopedTrace() { currentTrace = previous_; }

}  // namespace hostsdk
