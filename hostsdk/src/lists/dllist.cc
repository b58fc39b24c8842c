#include "host/dllist.h"

#include <string>

#include "host/zev_facet.h"
#include "host/zev_slot.h"
#include "hostsdk/fault_injection.h"
#include "hostsdk/trace.h"
#include "list_rep.h"
#include "values/facet_blob.h"
#include "values/value_text.h"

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
  rep_->stale = true;
  rep_->lastValid = false;
}

void CDLList::SetLabel(const char* label) { rep_->label = label ? label : ""; }
const char* CDLList::Label() const { return rep_->label.c_str(); }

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

namespace {

// The index of the slot called name in both lists, when it has one.
bool SlotIndex(const CStrList* names, const CStrList* values, const char* name, uint32_t& index) {
  if (!names || !values || !name) return false;
  const CDLList::Rep& nameRep = CDLListAccess::Of(*names);
  return nameRep.Find(name, index) && index < CDLListAccess::Of(*values).entries.size();
}

// A slot is locked when its facet blob holds a non-zero "Lock" facet. The
// blob is read where it lies, without a copy.
bool IsLocked(const CStrList* values, uint32_t index) {
  const CStrList* facets = values->FacetList();
  if (!facets) return false;
  const auto& entries = CDLListAccess::Of(*facets).entries;
  if (index >= entries.size()) return false;
  const std::string_view blob = entries[index].text;
  // Most blobs hold no lock: a name neither spelled out nor escaped is absent.
  if (blob.find("Lock") == std::string_view::npos && blob.find('%') == std::string_view::npos) return false;
  size_t begin = 0;
  size_t end = 0;
  std::string value;
  if (hostsdk::FindFacetEntry(blob, "Lock", begin, end, &value) != hostsdk::BlobLookup::kFound) return false;
  double number = 0;
  return hostsdk::ParseNumber(std::string_view(value).substr(0, value.find('\n')), number, true) && number != 0;
}

// Whether a value text carries units (a number or a list with a units text
// that is not blank), and which: what CzevSlot's HasUnits and Units answer.
bool UnitsOf(std::string_view text, std::string_view& units) {
  const size_t feed = text.find('\n');
  if (feed == std::string_view::npos) return false;
  units = hostsdk::TrimBlanks(text.substr(feed + 1));
  return !units.empty();
}

CDLList::Rep& MutableRep(CStrList* list) { return CDLListAccess::Of(*list); }

void TraceWrite(const char* op, const char* name, const std::string& text, uint64_t tag, bool ok) {
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(op, hostsdk::TraceQuote(name) + " " + hostsdk::TraceQuote(text.c_str()) + " tag " +
                       std::to_string(tag) + (ok ? " -> stored" : " -> refused"));
  }
}

}  // namespace

extern "C" const char* list2_get_slot_value(CStrList* slotNames, CStrList* slotValues, const char* name,
                                            uint64_t* tag) {
  const char* text = nullptr;
  uint64_t found = 0;
  uint32_t index = 0;
  if (slotNames && slotValues && name && CDLListAccess::Of(*slotNames).Find(name, index)) {
    const auto& entries = CDLListAccess::Of(*slotValues).entries;
    text = index < entries.size() ? entries[index].text.c_str() : kEmpty;
    found = index < entries.size() ? entries[index].tag : 0;
  }
  if (tag) *tag = found;
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add("list2_get_slot_value", hostsdk::TraceQuote(name) + " -> " + hostsdk::TraceQuote(text) +
                                           (text ? " tag " + std::to_string(found) : std::string()));
  }
  return text;
}

extern "C" int list2_add_slot_value(CStrList* slotNames, CStrList* slotValues, const char* name, const char* text,
                                    uint64_t tag) {
  std::string stored = text ? text : "";
  uint32_t index = 0;
  bool ok = !hostsdk::ShouldFail(hostsdk::Fault::kListAddSlotValue) && SlotIndex(slotNames, slotValues, name, index) &&
            !IsLocked(slotValues, index);
  if (ok) {
    CDLList::Rep& rep = MutableRep(slotValues);
    double number = 0;
    std::string_view units;
    // A bare number written over a value with units keeps those units.
    if (stored.find('\n') == std::string::npos && UnitsOf(rep.entries[index].text, units) &&
        hostsdk::ParseNumber(stored, number, false)) {
      stored += '\n';
      stored += units;
    }
    ok = rep.Replace(index, stored, tag);
  }
  TraceWrite("list2_add_slot_value", name, stored, tag, ok);
  return ok ? 1 : 0;
}

extern "C" int list2_modify_slot_value(CStrList* slotNames, CStrList* slotValues, const char* name,
                                       const char* text, uint64_t tag) {
  const std::string stored = text ? text : "";
  uint32_t index = 0;
  bool ok = !hostsdk::ShouldFail(hostsdk::Fault::kListModifySlotValue) &&
            SlotIndex(slotNames, slotValues, name, index) && !IsLocked(slotValues, index);
  if (ok) ok = MutableRep(slotValues).Replace(index, stored, tag);
  TraceWrite("list2_modify_slot_value", name, stored, tag, ok);
  return ok ? 1 : 0;
}
