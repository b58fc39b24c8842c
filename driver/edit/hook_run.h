// One call of an update hook as the host makes it: the stream's lists handed
// over in place, the message boxes answered through a BoxAnswerer, the host
// calls that matter recorded and explained as notes (hook_notes.h), every
// host call optionally traced, and the slots compared before and after. The
// report is a plain value owned by the caller. Use from one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit/box_answerer.h"
#include "edit/hook_module.h"
#include "edit/note.h"
#include "edit/stream_record.h"
#include "host/report_core.h"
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

// The slots that differ by index between two snapshots of one stream.
std::vector<SlotChange> DiffSlots(const std::vector<SlotRecord>& before,
                                  const std::vector<SlotRecord>& after);

}  // namespace tolvik_host
