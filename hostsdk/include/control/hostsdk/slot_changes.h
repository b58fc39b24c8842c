// What a hook call changed in a stream, as the host's lists record it while
// they serve the call: for each element of the stream's three lists that a
// call replaces (SetAt, list2_add_slot_value, list2_modify_slot_value), its
// text and tag before the first replacement; for a list that a call changes
// as a whole (Append, RemoveAll, an assignment), all of its elements before.
// So a host application compares a stream before and after a hook without
// copying the stream: it reads the slots that were written, and those alone.
//
// Recording is per thread and off unless a ScopedSlotChanges is active on the
// thread; when off, a change of a list pays one thread-local read. Lists other
// than the stream's three are not recorded. A record is owned by its creator,
// used by one thread, and must not outlive its stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostsdk/stream.h"

namespace hostsdk {

class SlotChanges {
 public:
  enum List { kNames = 0, kValues = 1, kFacets = 2 };
  struct Before {
    uint32_t index;
    std::string text;
    uint64_t tag;
  };

  explicit SlotChanges(const Stream& stream);
  SlotChanges(const SlotChanges&) = delete;
  SlotChanges& operator=(const SlotChanges&) = delete;

  // The elements of list replaced, each with what it held before, in the
  // order of their first replacement. Empty when the list changed as a whole.
  const std::vector<Before>& Replaced(List list) const { return lists_[list].replaced; }
  // Whether list changed as a whole; then Whole holds all of its elements
  // before (their indexes 0, 1, ...).
  bool ChangedWhole(List list) const { return lists_[list].whole; }
  const std::vector<Before>& Whole(List list) const { return lists_[list].before; }
  // Whether nothing of the stream was changed.
  bool empty() const;

  // Called by the lists before they change: element at of the list whose
  // representation is rep is about to be replaced, or (whole) the list is
  // about to change as a whole.
  void Replacing(const void* rep, uint32_t at);
  void ChangingWhole(const void* rep);

 private:
  struct Journal {
    const void* rep = nullptr;
    bool whole = false;
    std::vector<Before> replaced;
    std::vector<bool> seen;  // by index, sized at the first replacement
    std::vector<Before> before;
  };
  Journal* Of(const void* rep);
  Journal lists_[3];
};

// The calling thread's record, null when recording is off.
SlotChanges* CurrentSlotChanges();

class ScopedSlotChanges {
 public:
  explicit ScopedSlotChanges(SlotChanges* changes);
  ~ScopedSlotChanges();
  ScopedSlotChanges(const ScopedSlotChanges&) = delete;
  ScopedSlotChanges& operator=(const ScopedSlotChanges&) = delete;

 private:
  SlotChanges* previous_;
};

}  // namespace hostsdk
