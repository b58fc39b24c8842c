// The host's own access to a stream's lists (hostsdk/stream.h), on the
// lists' representation, and the record of what a hook call changes in them
// (hostsdk/slot_changes.h).
#include <utility>

#include "hostsdk/slot_changes.h"
#include "hostsdk/stream.h"
#include "list_rep.h"

namespace hostsdk {
namespace {

// The view points into the list's own entry, so it must be used before that entry is changed or
// the list grows. An index past the end gives an empty view and leaves *tag as the caller set it.
std::string_view TextAt(const CStrList& list, uint32_t index, uint64_t* tag = nullptr) {
  const auto& entries = CDLListAccess::Of(list).entries;
  if (index >= entries.size()) return {};
  if (tag) *tag = entries[index].tag;
  return entries[index].text;
}

// Read by every change of a list, so a plain pointer in the initial
// thread-local block, as the call record's.
thread_local SlotChanges* currentChanges __attribute__((tls_model("initial-exec"))) = nullptr;

}  // namespace

// The three lists are parallel: one index means one slot in each. The tag is read from the values
// list alone, and a list too short for the index just gives an empty part.
SlotView SlotAt(const Stream& stream, uint32_t index) {
  SlotView slot;
  slot.name = TextAt(stream.names, index);
  slot.value = TextAt(stream.values, index, &slot.tag);
  slot.facets = TextAt(stream.facets, index);
  return slot;
}

bool FindSlotIndex(const Stream& stream, std::string_view name, uint32_t& index) {
  return CDLListAccess::Of(stream.names).Find(name, index);
}

// The name is looked up before anything is moved, so a duplicate returns false with all three
// lists unchanged. One entry goes on the end of each list, and the new parts share an index only
// if the lists were equally long before.
bool AddNewSlot(Stream& stream, std::string&& name, std::string&& value, uint64_t tag, std::string&& facets) {
  CDLList::Rep& names = CDLListAccess::Of(stream.names);
  uint32_t found = 0;
  if (names.Find(name, found)) return false;
  names.Append(std::move(name), 0);
  CDLListAccess::Of(stream.values).Append(std::move(value), tag);
  CDLListAccess::Of(stream.facets).Append(std::move(facets), 0);
  return true;
}

void ReserveSlots(Stream& stream, size_t slots) {
  CDLListAccess::Of(stream.names).entries.reserve(slots);
  CDLListAccess::Of(stream.values).entries.reserve(slots);
  CDLListAccess::Of(stream.facets).entries.reserve(slots);
}

// Holds the addresses of the stream's lists and copies no text yet; Of() later matches a change to
// its journal by that address, so the stream must outlive this object.
SlotChanges::SlotChanges(const Stream& stream) {
  lists_[kNames].rep = &CDLListAccess::Of(stream.names);
  lists_[kValues].rep = &CDLListAccess::Of(stream.values);
  lists_[kFacets].rep = &CDLListAccess::Of(stream.facets);
}

bool SlotChanges::empty() const {
  for (const Journal& list : lists_)
    if (list.whole || !list.replaced.empty()) return false;
  return true;
}

SlotChanges::Journal* SlotChanges::Of(const void* rep) {
  for (Journal& list : lists_)
    if (list.rep == rep) return &list;
  return nullptr;
}

// Must be called before the entry is overwritten, because it copies the text still there. Only the
// first call for an index counts: if entry 2 goes from "A" to "B" to "C", the journal keeps {2,
// "A"}.
void SlotChanges::Replacing(const void* rep, uint32_t at) {
  Journal* list = Of(rep);
  if (!list || list->whole) return;
  const auto& entries = static_cast<const CDLList::Rep*>(rep)->entries;
  if (at >= entries.size()) return;
  // The marks are sized once, at the first replacement, so a change of the list's length has to be
  // announced through ChangingWhole first.
  if (list->seen.empty()) list->seen.resize(entries.size());
  if (list->seen[at]) return;
  list->seen[at] = true;
  list->replaced.push_back({at, entries[at].text, entries[at].tag});
}

void SlotChanges::ChangingWhole(const void* rep) {
  Journal* list = Of(rep);
  if (!list || list->whole) return;
  const auto& entries = static_cast<const CDLList::Rep*>(rep)->entries;
  // What was replaced before keeps its first text; the rest is as it is now.
  list->before.reserve(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) list->before.push_back({i, entries[i].text, entries[i].tag});
  // With entries now A, X, C and a journal holding {1, "B"}, the snapshot starts as A, X, C and
  // this puts B back at index 1.
  for (Before& replaced : list->replaced) list->before[replaced.index] = std::move(replaced);
  list->replaced.clear();
  list->seen.clear();
  list->whole = true;
}

SlotChanges* CurrentSlotChanges() { return currentChanges; }

// The earlier recorder is restored on destruction, so scopes nest if they end in reverse order on
// the thread that opened them. A null argument suspends recording for the scope.
ScopedSlotChanges::ScopedSlotChanges(SlotChanges* changes) : previous_(currentChanges) { currentChanges = changes; }
ScopedSlotChanges::~ScopedSlotChanges() { currentChanges = previous_; }

}  // namespace hostsdk
