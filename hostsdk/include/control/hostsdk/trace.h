// Recording of the host calls a module makes, for the host application's
// --trace and for tests that check call orders.
//
// Recording is per thread and off unless a ScopedTrace is active on the
// thread; when off, a host call pays one thread-local read. A recorder is
// owned by its creator and used by one thread.
#pragma once

#include <string>
#include <vector>

namespace hostsdk {

struct TraceEvent {
  std::string op;      // the host call, e.g. "list2_get_slot_value"
  std::string detail;  // its arguments and result, readable
};

class TraceRecorder {
 public:
  void Add(std::string op, std::string detail) { events_.push_back({std::move(op), std::move(detail)}); }
  const std::vector<TraceEvent>& Events() const { return events_; }
  void Clear() { events_.clear(); }

 private:
  std::vector<TraceEvent> events_;
};

// The calling thread's recorder, null when tracing is off.
TraceRecorder* CurrentTrace();

// Quotes a text for a trace detail as QuoteText does (text_quote.h), cut
// after 160 bytes with "..." after the quotes; a null text as (null).
std::string TraceQuote(const char* text);

class ScopedTrace {
 public:
  explicit ScopedTrace(TraceRecorder* recorder);
  ~ScopedTrace();
  ScopedTrace(const ScopedTrace&) = delete;
  ScopedTrace& operator=(const ScopedTrace&) = delete;

 private:
  TraceRecorder* previous_;
};

}  // namespace hostsdk
