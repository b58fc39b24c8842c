#include "edit/hook_run.h"

#include <algorithm>

#include "edit/hook_notes.h"
#include "hostsdk/call_record.h"
#include "hostsdk/message_boxes.h"

namespace tolvik_host {

std::vector<SlotChange> DiffSlots(const std::vector<SlotRecord>& before,
                                  const std::vector<SlotRecord>& after) {
  std::vector<SlotChange> changes;
  const size_t n = std::max(before.size(), after.size());
  for (size_t i = 0; i < n; ++i) {
    SlotChange change;
    change.index = static_cast<uint32_t>(i);
    if (i < before.size()) change.before = before[i];
    if (i < after.size()) change.after = after[i];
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

  const std::vector<SlotRecord> before = SlotsOf(stream);
  hostsdk::TraceRecorder recorder;
  hostsdk::CallRecord calls;
  {
    hostsdk::ScopedMessageBoxHandler boxes(
        [&report, &options](const char* text, unsigned type, unsigned) {
          ShownBox box = options.answerer->Answer(text, type);
          int answer = box.answer;
          report.boxes.push_back(std::move(box));
          return answer;
        });
    std::optional<hostsdk::ScopedTrace> trace;
    if (options.trace) trace.emplace(&recorder);
    const hostsdk::ScopedCallRecord recording(&calls);
    report.result = hook(&stream.names, &stream.values, &stream.facets, slotName.c_str(),
                         options.reportCore);
  }
  report.trace = recorder.Events();
  const std::vector<SlotRecord> after = SlotsOf(stream);
  report.changes = DiffSlots(before, after);
  report.notes = ExplainHookCall(calls, report, before, after, options.notes);
  return report;
}

}  // namespace tolvik_host
