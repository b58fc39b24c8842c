#include "host/dllist.h"

#include <string>

#include "hostsdk/fault_injection.h"
#include "hostsdk/trace.h"
#include "list_rep.h"

namespace {

const char kEmpty[] = "";

std::string LabelOf(const CDLList::Rep& rep) { return rep.label.empty() ? std::string("list") : rep.label; }

}  // namespace

bool CDLList::Rep::Find(std::string_view text, uint32_t& index) const {
  if (lastValid && lastText == text) {
    index = lastIndex;
    return true;
  }
  if (stale) {
    first.clear();
    first.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) first.try_emplace(entries[i].text, i);
    stale = false;
  }
  auto it = first.find(text);
  if (it == first.end()) return false;
  index = it->second;
  lastText.assign(text);
  lastIndex = index;
  lastValid = true;
  return true;
}

void CDLList::Rep::Append(std::string text, uint64_t tag) {
  const auto index = static_cast<uint32_t>(entries.size());
  if (!stale) first.try_emplace(text, index);
  entries.push_back({std::move(text), tag});
}

bool CDLList::Rep::Replace(uint32_t index, std::string text, uint64_t tag) {
  if (index >= entries.size()) return false;
  Entry& entry = entries[index];
  if (entry.text != text) lastValid = false;
  if (!stale && entry.text != text) {
    auto old = first.find(entry.text);
    if (old != first.end() && old->second == index) {
      stale = true;  // a later element may hold the old text
    } else {
      auto [it, inserted] = first.try_emplace(text, index);
      if (!inserted && it->second > index) it->second = index;
    }
  }
  entry.text = std::move(text);
  entry.tag = tag;
  return true;
}

CDLList::CDLList() : rep_(std::make_unique<Rep>()) {}
CDLList::CDLList(const CDLList& other) : rep_(std::make_unique<Rep>(*other.rep_)) {}
CDLList& CDLList::operator=(const CDLList& other) {
  if (this != &other) *rep_ = *other.rep_;
  return *this;
}
CDLList::~CDLList() = default;

uint32_t CDLList::GetLength() const { return static_cast<uint32_t>(rep_->entries.size()); }

int CDLList::GetIndex(const char* text, uint32_t& index) const {
  const bool fail = hostsdk::ShouldFail(hostsdk::Fault::kGetIndex);
  uint32_t found = 0;
  const bool ok = !fail && text && rep_->Find(text, found);
  if (ok) index = found;
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(LabelOf(*rep_) + ".GetIndex",
               hostsdk::TraceQuote(text) + (ok ? " -> " + std::to_string(found) : std::string(" -> not found")));
  }
  return ok ? 1 : 0;
}

int CDLList::SetAt(uint32_t index, const char* text, uint64_t tag) {
  const bool ok = !hostsdk::ShouldFail(hostsdk::Fault::kSetAt) && rep_->Replace(index, text ? text : "", tag);
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(LabelOf(*rep_) + ".SetAt", std::to_string(index) + " " + hostsdk::TraceQuote(text) + " tag " +
                                            std::to_string(tag) + (ok ? "" : " -> refused"));
  }
  return ok ? 1 : 0;
}

void CDLList::Append(const char* text, uint64_t tag) { rep_->Append(text ? text : "", tag); }

void CDLList::RemoveAll() {
  rep_->entries.clear();
  rep_->first.clear();
  rep_->stale = false;
  rep_->lastValid = false;
}

void CDLList::SetLabel(const char* label) { rep_->label = label ? label : ""; }

CStrList::CStrList() = default;
CStrList::CStrList(const CStrList& other) : CDLList(other), facets_(nullptr) {}
CStrList& CStrList::operator=(const CStrList& other) {
  CDLList::operator=(other);
  return *this;
}
CStrList::~CStrList() = default;

const char* CStrList::GetTextAt(uint32_t index, uint64_t* tag) const {
  const bool inRange = index < rep_->entries.size();
  const char* text = inRange ? rep_->entries[index].text.c_str() : kEmpty;
  if (tag) *tag = inRange ? rep_->entries[index].tag : 0;
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(LabelOf(*rep_) + ".GetTextAt",
               std::to_string(index) + " -> " + hostsdk::TraceQuote(text) +
                   (inRange ? " tag " + std::to_string(rep_->entries[index].tag) : std::string(" (out of range)")));
  }
  return text;
}

int CStrList::Contains(const char* text) const {
  uint32_t index = 0;
  const bool found = text && rep_->Find(text, index);
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(LabelOf(*rep_) + ".Contains", hostsdk::TraceQuote(text) + (found ? " -> yes" : " -> no"));
  }
  return found ? 1 : 0;
}
