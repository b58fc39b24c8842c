/*
 * Calls an update hook on a stream and gathers what happened into a HookReport. RunHook puts the
 * box handler, the recorders and the optional trace in force for the span of the call, then builds
 * a CallSlots from the recorded changes. CallSlots derives the earlier stream by laying the
 * recorded old elements over the present lists, so the stream need not be copied beforehand. The
 * notes are drawn last, because they take the report with its boxes, result and changes already
 * filled in.
 */
#include "edit/hook_run.h"

#include <algorithm>

#include "edit/hook_notes.h"
#include "hostsdk/call_record.h"
#include "hostsdk/message_boxes.h"

namespace tolvik_host {

CallSlots::CallSlots(const hostsdk::Stream& stream, const hostsdk::SlotChanges& changes)
    : stream_(stream), changes_(changes) {
  using List = hostsdk::SlotChanges::List;
  for (int list = 0; list < 3; ++list) {
    whole_ = whole_ || changes.ChangedWhole(static_cast<List>(list));
    for (const hostsdk::SlotChanges::Before& before : changes.Replaced(static_cast<List>(list)))
      replaced_[list].push_back(&before);
    // ReplacedAt finds an element by binary search, which needs this order.
    std::sort(replaced_[list].begin(), replaced_[list].end(),
              [](const auto* a, const auto* b) { return a->index < b->index; });
  }
}

const hostsdk::SlotChanges::Before* CallSlots::ReplacedAt(int list, uint32_t index) const {
  const auto& replaced = replaced_[list];
  const auto at = std::lower_bound(replaced.begin(), replaced.end(), index,
                                   [](const auto* before, uint32_t i) { return before->index < i; });
  return at != replaced.end() && (*at)->index == index ? *at : nullptr;
}

// The names list sets the slot count. Replacing single elements leaves its length alone, so the
// present length is also the old one unless the list changed as a whole.
uint32_t CallSlots::BeforeSize() const {
  using List = hostsdk::SlotChanges::List;
  return changes_.ChangedWhole(List::kNames) ? static_cast<uint32_t>(changes_.Whole(List::kNames).size())
                                              : stream_.names.GetLength();
}

// Starts from the present slot and puts back, list by list, what was recorded. If only the value
// of slot 4 was replaced, its name and facets stay the stream's own, and its value and tag come
// from the record.
SlotRecord CallSlots::BeforeAt(uint32_t index) const {
  using List = hostsdk::SlotChanges::List;
  SlotRecord slot = RecordOf(hostsdk::SlotAt(stream_, index));
  std::string* texts[3] = {&slot.name, &slot.value, &slot.facets};
  for (int list = 0; list < 3; ++list) {
    const List which = static_cast<List>(list);
    const hostsdk::SlotChanges::Before* before = nullptr;
    if (changes_.ChangedWhole(which)) {
      const auto& whole = changes_.Whole(which);
      // The old list ended before this index, so the present text must not pass for an old one.
      if (index >= whole.size()) {
        texts[list]->clear();
        if (which == List::kValues) slot.tag = 0;
        continue;
      }
      before = &whole[index];
    } else {
      before = ReplacedAt(list, index);
    }
    if (!before) continue;
    *texts[list] = before->text;
    if (which == List::kValues) slot.tag = before->tag;
  }
  return slot;
}

std::optional<SlotRecord> CallSlots::Before(std::string_view name) const {
  using List = hostsdk::SlotChanges::List;
  // While no name has changed, a name's present index is also its earlier one, and the stream's
  // own lookup serves. Otherwise the earlier names are rebuilt slot by slot and the first match is
  // taken.
  const bool namesChanged = whole_ || !changes_.Replaced(List::kNames).empty();
  if (!namesChanged) {
    uint32_t index = 0;
    if (!hostsdk::FindSlotIndex(stream_, name, index)) return std::nullopt;
    return BeforeAt(index);
  }
  const uint32_t n = BeforeSize();
  for (uint32_t i = 0; i < n; ++i) {
    SlotRecord slot = BeforeAt(i);
    if (slot.name == name) return slot;
  }
  return std::nullopt;
}

std::optional<SlotRecord> CallSlots::After(std::string_view name) const {
  uint32_t index = 0;
  if (!hostsdk::FindSlotIndex(stream_, name, index)) return std::nullopt;
  return RecordOf(hostsdk::SlotAt(stream_, index));
}

uint32_t CallSlots::size() const { return stream_.names.GetLength(); }

hostsdk::SlotView CallSlots::AfterAt(uint32_t index) const { return hostsdk::SlotAt(stream_, index); }

std::vector<SlotChange> CallSlots::Changes() const {
  std::vector<uint32_t> indexes;
  const uint32_t before = BeforeSize(), after = size();
  if (whole_) {
    // Runs to the longer of the two sizes: with 5 slots before and 7 after, indexes 5 and 6 get no
    // before and count as added.
    for (uint32_t i = 0; i < std::max(before, after); ++i) indexes.push_back(i);
  } else {
    for (const auto& list : replaced_)
      for (const auto* replaced : list) indexes.push_back(replaced->index);
    std::sort(indexes.begin(), indexes.end());
    // A slot whose value and facets were both replaced is listed twice; unique drops only
    // neighbours, hence the sort first.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  }
  std::vector<SlotChange> changes;
  for (const uint32_t i : indexes) {
    SlotChange change;
    change.index = i;
    if (i < before) change.before = BeforeAt(i);
    if (i < after) change.after = RecordOf(hostsdk::SlotAt(stream_, i));
    // A slot rewritten with what it already held is no change.
    if (change.before && change.after && *change.before == *change.after) continue;
    changes.push_back(std::move(change));
  }
  return changes;
}

HookReport RunHook(Hook hook, const std::string& hookName, const std::string& slotName,
                   hostsdk::Stream& stream, const RunOptions& options) {
  HookReport report;
  report.hook = hookName;
  report.slotName = slotName;
  report.traced = options.trace;

  hostsdk::SlotChanges changed(stream);
  hostsdk::TraceRecorder recorder;
  hostsdk::CallRecord calls;
  {
    hostsdk::ScopedMessageBoxHandler boxes(
        [&report, &options](const char* text, unsigned type, unsigned) {
          ShownBox box = options.answerer->Answer(text, type);
          // Read before the box is moved into the report.
          int answer = box.answer;
          report.boxes.push_back(std::move(box));
          return answer;
        });
    // Being optional, the trace can start under a condition and still last until the block ends.
    std::optional<hostsdk::ScopedTrace> trace;
    if (options.trace) trace.emplace(&recorder);
    const hostsdk::ScopedCallRecord recording(&calls);
    const hostsdk::ScopedSlotChanges changes(&changed);
    report.result = hook(&stream.names, &stream.values, &stream.facets, slotName.c_str(),
                         options.reportCore);
  }
  report.trace = recorder.Events();
  // Built only after the hook returns, since the constructor indexes the changes recorded by then.
  const CallSlots slots(stream, changed);
  report.changes = slots.Changes();
  report.notes = ExplainHookCall(calls, report, slots, options.notes);
  return report;
}

}  // namespace tolvik_host
