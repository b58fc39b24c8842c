#include "hostsdk/call_record.h"

#include <algorithm>
#include <cstring>

namespace hostsdk {

namespace {
// Read by every host call, so a plain pointer in the initial thread-local
// block, as the trace's.
thread_local CallRecord* currentRecord __attribute__((tls_model("initial-exec"))) = nullptr;
// A hook makes a few dozen such calls: room for them on the first, within
// the record's own bytes, so that a short call grows nothing.
constexpr size_t kFirstCalls = 64;
constexpr size_t kFirstTextBytes = 4096;
}  // namespace

uint32_t CallRecord::Keep(std::string_view text) {
  const uint32_t at = static_cast<uint32_t>(textBytes_);
  if (!text.empty()) std::memcpy(texts_ + textBytes_, text.data(), text.size());
  textBytes_ += text.size();
  return at;
}

void CallRecord::GrowTexts(size_t bytes) {
  const size_t capacity =
      std::max(textBytes_ + bytes, std::min(kMaxTextBytes, std::max(kFirstTextBytes, 2 * textCapacity_)));
  char* grown = static_cast<char*>(arena_.allocate(capacity, 1));
  if (textBytes_ > 0) std::memcpy(grown, texts_, textBytes_);
  texts_ = grown;
  textCapacity_ = capacity;
}

void CallRecord::Add(RecordedOp op, int result, std::string_view name, std::string_view text,
                     std::string_view detail, double value, double converted) {
  const size_t bytes = name.size() + text.size() + detail.size();
  if (calls_.size() >= kMaxCalls || textBytes_ + bytes > kMaxTextBytes) {
    ++dropped_;
    return;
  }
  if (calls_.capacity() == 0) calls_.reserve(kFirstCalls);
  if (textCapacity_ - textBytes_ < bytes) GrowTexts(bytes);
  // Filled where it lies: an entry built aside and copied in costs a stall
  // on the copy of its fields just written, as much as the rest of the call.
  Entry& e = calls_.emplace_back();
  e.op = op;
  e.result = result;
  e.value = value;
  e.converted = converted;
  e.nameSize = static_cast<uint32_t>(name.size());
  e.textSize = static_cast<uint32_t>(text.size());
  e.detailSize = static_cast<uint32_t>(detail.size());
  e.name = Keep(name);
  e.text = Keep(text);
  e.detail = Keep(detail);
}

RecordedCall CallRecord::operator[](size_t i) const {
  const Entry& e = calls_[i];
  const std::string_view all(texts_, textBytes_);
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
  textBytes_ = 0;
  modified_ = 0;
  dropped_ = 0;
}

CallRecord* CurrentCallRecord() { return currentRecord; }

ScopedCallRecord::ScopedCallRecord(CallRecord* record) : previous_(currentRecord) { currentRecord = record; }
ScopedCallRecord::~ScopedCallRecord() { currentRecord = previous_; }

}  // namespace hostsdk
