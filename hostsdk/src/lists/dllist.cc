/*
 * Implements a list of texts with tags that is addressed by position and searched by text.
 * Searches use a hash table that maps a text to its first element; it is built when a search finds
 * it stale, and appends and replacements either update it or mark it stale. Changes are announced
 * to the current SlotChanges, if there is one, before the entries are touched. The public calls
 * turn null texts into safe values and add fault injection and tracing where they need it.
 */
#include "host/dllist.h"

#include <string>

#include "hostsdk/fault_injection.h"
#include "hostsdk/slot_changes.h"
#include "hostsdk/trace.h"
#include "list_rep.h"

namespace {

const char kEmpty[] = "";

std::string LabelOf(const CDLList::Rep& rep) { return rep.label.empty() ? std::string("list") : rep.label; }

}  // namespace

// Needs a table whose size is a power of two, for the mask, and which has a free slot, or a search
// for an absent text would not end.
CDLList::Rep::IndexSlot& CDLList::Rep::Probe(std::string_view text, uint32_t hash) const {
  const size_t mask = index.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    IndexSlot& slot = index[i];
    if (slot.index == kNoElement || (slot.hash == hash && entries[slot.index].text == text)) return slot;
  }
}

// With 16 slots, eight distinct texts fit; the next call finds 2 * 9 > 16 and leaves the table
// stale.
bool CDLList::Rep::Index(uint32_t at) const {
  // At most half full, so that probes stay short and always end.
  if (2 * (indexed + 1) > index.size()) {
    stale = true;
    return false;
  }
  const uint32_t hash = HashOf(entries[at].text);
  IndexSlot& slot = Probe(entries[at].text, hash);
  if (slot.index == kNoElement) {
    slot = {hash, at};
    ++indexed;
  } else if (slot.index > at) {
    // A replacement can put a text before its former first holder.
    slot.index = at;
  }
  return true;
}

// Sized so that Index cannot refuse while filling: 7 elements need 16 slots, 8 need 18 and so get
// 32.
void CDLList::Rep::Rebuild() const {
  size_t size = 16;
  while (size < 2 * entries.size() + 2) size *= 2;
  index.assign(size, IndexSlot{0, kNoElement});
  indexed = 0;
  stale = false;
  for (uint32_t i = 0; i < entries.size(); ++i) Index(i);
}

bool CDLList::Rep::Find(std::string_view text, uint32_t& found) const {
  // Checked before staleness, since the remembered answer stays right while the table is stale: an
  // append cannot add an earlier holder, and Replace and Clear drop it.
  if (lastValid && lastText == text) {
    found = lastIndex;
    return true;
  }
  if (stale) Rebuild();
  const IndexSlot& slot = Probe(text, HashOf(text));
  if (slot.index == kNoElement) return false;
  found = slot.index;
  lastText.assign(text);
  lastIndex = found;
  lastValid = true;
  return true;
}

void CDLList::Rep::Append(std::string text, uint64_t tag) {
  if (hostsdk::SlotChanges* changes = hostsdk::CurrentSlotChanges()) changes->ChangingWhole(this);
  entries.push_back({std::move(text), tag});
  // A stale table is left alone; the next search indexes this element with the rest.
  if (!stale) Index(static_cast<uint32_t>(entries.size() - 1));
}

bool CDLList::Rep::Replace(uint32_t at, std::string text, uint64_t tag) {
  if (at >= entries.size()) return false;
  Entry& entry = entries[at];
  // Announced while the old text and tag are still in place, and only if one of them will differ.
  if (hostsdk::SlotChanges* changes = hostsdk::CurrentSlotChanges(); changes && (entry.text != text || entry.tag != tag))
    changes->Replacing(this, at);
  if (entry.text != text) {
    // Dropped even if another element held the remembered text, as this one may become its new
    // first holder.
    lastValid = false;
    // The element may be the first holder of its old text, and a later one
    // may hold that text too: only a rebuild can tell.
    if (!stale && Probe(entry.text, HashOf(entry.text)).index == at) stale = true;
    entry.text = std::move(text);
    if (!stale) Index(at);
  }
  entry.tag = tag;
  return true;
}

void CDLList::Rep::Clear() {
  // Announced before the entries go, so the old contents can still be read.
  if (hostsdk::SlotChanges* changes = hostsdk::CurrentSlotChanges()) changes->ChangingWhole(this);
  entries.clear();
  index.clear();
  indexed = 0;
  stale = true;
  lastValid = false;
}

CDLList::CDLList() : rep_(std::make_unique<Rep>()) {}
CDLList::CDLList(const CDLList& other) : rep_(std::make_unique<Rep>(*other.rep_)) {}
CDLList& CDLList::operator=(const CDLList& other) {
  if (this != &other) {
    // The assignment replaces the label and the lookup state along with the entries.
    if (hostsdk::SlotChanges* changes = hostsdk::CurrentSlotChanges()) changes->ChangingWhole(rep_.get());
    *rep_ = *other.rep_;
  }
  return *this;
}
CDLList::~CDLList() = default;

uint32_t CDLList::GetLength() const { return static_cast<uint32_t>(rep_->entries.size()); }

int CDLList::GetIndex(const char* text, uint32_t& index) const {
  const bool fail = hostsdk::ShouldFail(hostsdk::Fault::kGetIndex);
  uint32_t found = 0;
  const bool ok = !fail && text && rep_->Find(text, found);
  // The caller's index is left as it was when the text is not found.
  if (ok) index = found;
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(LabelOf(*rep_) + ".GetIndex",
               hostsdk::TraceQuote(text) + (ok ? " -> " + std::to_string(found) : std::string(" -> not found")));
  }
  return ok ? 1 : 0;
}

int CDLList::SetAt(uint32_t index, const char* text, uint64_t tag) {
  // Refused for an index past the end or an injected fault; a null text is stored as an empty one.
  const bool ok = !hostsdk::ShouldFail(hostsdk::Fault::kSetAt) && rep_->Replace(index, text ? text : "", tag);
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(LabelOf(*rep_) + ".SetAt", std::to_string(index) + " " + hostsdk::TraceQuote(text) + " tag " +
                                            std::to_string(tag) + (ok ? "" : " -> refused"));
  }
  return ok ? 1 : 0;
}

void CDLList::Append(const char* text, uint64_t tag) { rep_->Append(text ? text : "", tag); }

void CDLList::RemoveAll() { rep_->Clear(); }

void CDLList::SetLabel(const char* label) { rep_->label = label ? label : ""; }

CStrList::CStrList() = default;
// A copy starts without facets, and assignment leaves the target's own facets in place.
CStrList::CStrList(const CStrList& other) : CDLList(other), facets_(nullptr) {}
CStrList& CStrList::operator=(const CStrList& other) {
  CDLList::operator=(other);
  return *this;
}
CStrList::~CStrList() = default;

// The pointer belongs to the list and may dangle once the list is changed or destroyed. Out of
// range gives an empty text and tag 0.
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
  // Unlike GetIndex, this consults no fault injection.
  const bool found = text && rep_->Find(text, index);
  if (auto* trace = hostsdk::CurrentTrace()) {
    trace->Add(LabelOf(*rep_) + ".Contains", hostsdk::TraceQuote(text) + (found ? " -> yes" : " -> no"));
  }
  return found ? 1 : 0;
}
