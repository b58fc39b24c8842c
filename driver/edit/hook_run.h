// One call of an update hook as the host makes it: the stream's lists handed
// over in place, the message boxes answered through a BoxAnswerer, the host
// calls that matter recorded and explained as notes (hook_notes.h), every
// host call optionally traced, and the slots compared before and after. The
// report is a plain value owned by the caller. Use from one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/box_answerer.h"
#include "edit/hook_module.h"
#include "edit/note.h"
#include "edit/stream_record.h"
#include "host/report_core.h"
#include "hostsdk/slot_changes.h"
#include "hostsdk/stream.h"
#include "hostsdk/trace.h"

namespace tolvik_host {

struct SlotChange {
  uint32_t index = 0;
  std::optional<SlotRecord> before;  // absent: the slot was added
  std::optional<SlotRecord> after;   // absent: the slot was removed
};

struct HookReport {
  std::string hook;
  std::string slotName;
  int result = 0;
  std::vector<ShownBox> boxes;
  std::vector<SlotChange> changes;
  bool traced = false;
  std::vector<hostsdk::TraceEvent> trace;
  std::vector<Note> notes;  // what the host says of the call (hook_notes.h)
};

// How the notes of a call are worded, and what they know beyond the call.
struct NoteContext {
  bool observe = false;  // another module: say what its calls showed rather than explain the hook
  // The component that the stream named before the person's edit, when the
  // edit changed it; empty when it is not known (a call).
  std::string earlierComponent;
  // The store in which the earlier component's set is looked up, to tell
  // whether a value left in the stream is that component's.
  std::string store;
};

struct RunOptions {
  CGReportCore* reportCore = nullptr;
  BoxAnswerer* answerer = nullptr;
  bool trace = false;
  NoteContext notes;
};

HookReport RunHook(Hook hook, const std::string& hookName, const std::string& slotName,
                   hostsdk::Stream& stream, const RunOptions& options);

// A stream's slots after a call and before it, read where they lie: a slot
// that the call did not change is the stream's own, one that it changed is
// what changes recorded. Both must outlive this view, unchanged.
class CallSlots {
 public:
  CallSlots(const hostsdk::Stream& stream, const hostsdk::SlotChanges& changes);

  // The first slot called name, before the call and after it.
  std::optional<SlotRecord> Before(std::string_view name) const;
  std::optional<SlotRecord> After(std::string_view name) const;
  // The slots after the call, by index.
  uint32_t size() const;
  hostsdk::SlotView AfterAt(uint32_t index) const;

  // The slots that differ by index, before and after, in the order of the
  // stream: what a comparison of whole copies would find.
  std::vector<SlotChange> Changes() const;

 private:
  SlotRecord BeforeAt(uint32_t index) const;
  uint32_t BeforeSize() const;
  const hostsdk::SlotChanges::Before* ReplacedAt(int list, uint32_t index) const;

  const hostsdk::Stream& stream_;
  const hostsdk::SlotChanges& changes_;
  bool whole_ = false;  // a list changed as a whole
  // Each list's replaced elements, by index.
  std::vector<const hostsdk::SlotChanges::Before*> replaced_[3];
};

}  // namespace tolvik_host
