#include "hostsdk/call_record.h"

namespace hostsdk {

namespace {
// Read by every host call, so a plain pointer in the initial thread-local
// block, as the trace's.
thread_local CallRecord* currentRecord __attribute__((tls_model("initial-exec"))) = nullptr;
// A hook makes a few dozen such calls: room for them on the first, so that a
// short call grows nothing.
constexpr size_t kFirstCalls = 64;
constexpr size_t kFirstTextBytes = 4096;
}  // namespace

uint32_t CallRecord::Keep(std::string_view text) {
  const uint32_t at = static_cast<uint32_t>(texts_.size());
  texts_.append(text);
  return at;
}

void CallRecord::Add(RecordedOp op, int result, std::string_view name, std::string_view text,
                     std::string_view detail, double value, double converted) {
  const size_t bytes = name.size() + text.size() + detail.size();
  if (calls_.size() >= kMaxCalls || texts_.size() + bytes > kMaxTextBytes) {
    ++dropped_;
    return;
  }
  if (calls_.capacity() == 0) {
    calls_.reserve(kFirstCalls);
    texts_.reserve(kFirstTextBytes);
  }
  Entry e{op, result, value, converted, 0, static_cast<uint32_t>(name.size()), 0,
          static_cast<uint32_t>(text.size()), 0, static_cast<uint32_t>(detail.size())};
  e.name = Keep(name);
  e.text = Keep(text);
  e.detail = Keep(detail);
  calls_.push_back(e);
}

RecordedCall CallRecord::operator[](size_t i) const {
  const Entry& e = calls_[i];
  const std::string_view all(texts_);
  return {e.op,
          e.result,
          e.value,
          e.converted,
          all.substr(e.name, e.nameSize),
          all.substr(e.text, e.textSize),
          all.substr(e.detail, e.detailSize)};
}

void CallRecord::Clear() {
  calls_.clear();
  texts_.clear();
  modified_ = 0;
  dropped_ = 0;
}

CallRecord* CurrentCallRecord() { return currentRecord; }

ScopedCallRecord::ScopedCallRecord(CallRecord* record) : previous_(currentRecord) { currentRecord = record; }
ScopedCallRecord::~ScopedCallRecord() { currentRecord = previous_; }

}  // namespace hostsdk
