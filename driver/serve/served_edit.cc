#include "served_edit.h"

#include <xxhash.h>

#include <cstdio>

#include "hook_run.h"
#include "host/report_core.h"
#include "hostsdk/message_boxes.h"
#include "hostsdk/trace.h"
#include "printing.h"
#include "slot_edit.h"

namespace tolvik_host {

const char kQuestionWaitingNote[] = "a question is waiting in the page";

namespace {

JobEvent Refused(int status, const std::string& message) { return {status, {{"error", message}}}; }

void HashText(XXH3_state_t* state, const std::string& text) {
  const uint64_t size = text.size();
  XXH3_64bits_update(state, &size, sizeof size);
  XXH3_64bits_update(state, text.data(), text.size());
}

}  // namespace

std::string StreamVersion(const StreamRecord& record) {
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  HashText(state, record.stream);
  for (const SlotRecord& slot : record.slots) {
    HashText(state, slot.name);
    HashText(state, slot.value);
    XXH3_64bits_update(state, &slot.tag, sizeof slot.tag);
    HashText(state, slot.facets);
  }
  const XXH64_hash_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

nlohmann::json StreamView(const std::string& name, const StreamRecord& record) {
  nlohmann::json view = StreamJson(record);
  view["file"] = name;
  view["version"] = StreamVersion(record);
  return view;
}

JobEvent RunServedEdit(const ServedEditContext& context, const ServedEditRequest& request, const BoxAsker& ask) {
  std::string holderNote;
  std::unique_ptr<StreamLocks::Held> held = context.locks->Acquire(request.path, context.lockWait, holderNote);
  if (!held)
    return Refused(409, request.name + ": another program is editing it" +
                            (holderNote.empty() ? std::string() : "; " + holderNote));

  StreamRecord record;
  Status s = LoadStreamFile(request.path, record);
  if (!s.ok()) return Refused(422, s.message());
  if (!request.version.empty() && request.version != StreamVersion(record)) {
    JobEvent conflict = Refused(409, request.name +
                                         ": the file changed since the page loaded it (the command line, an "
                                         "editor or another tab saved it); nothing was stored.  The page now "
                                         "shows the current version.");
    conflict.body["conflict"] = true;
    conflict.body["stream"] = StreamView(request.name, record);
    return conflict;
  }

  hostsdk::Stream stream;
  ToHostStream(record, stream);
  SlotChange edit;
  s = EditSlot(stream, request.slot, request.value, request.units, edit);
  if (!s.ok()) return Refused(422, request.name + ": " + s.message());

  // The hook, its boxes answered through ask and recorded as the command
  // line records them.
  const HookInfo* hook = HookForSlot(request.slot);
  nlohmann::json outcome = {{"hook", nullptr}, {"result", nullptr}};
  nlohmann::json messages = nlohmann::json::array();
  if (hook) {
    CGReportCore core = context.options->userInstance ? CGReportCore(context.options->userInstanceNumber)
                                                      : CGReportCore();
    HookReport report;
    report.hook = hook->name;
    report.slotName = request.slot;
    report.traced = request.trace;
    const std::vector<SlotRecord> before = SlotsOf(stream);
    hostsdk::TraceRecorder recorder;
    {
      hostsdk::ScopedMessageBoxHandler boxes([&](const char* text, unsigned type, unsigned) {
        const std::string shown = text ? text : "";
        held->Note(kQuestionWaitingNote);
        BoxAnswer answer = ask(shown, type);
        held->Note("");
        messages.push_back({{"text", shown},
                            {"type", type},
                            {"buttons", Buttons(type)},
                            {"answer", AnswerName(answer.answer)},
                            {"answered_by", answer.answeredBy}});
        return answer.answer;
      });
      std::optional<hostsdk::ScopedTrace> trace;
      if (request.trace) trace.emplace(&recorder);
      report.result = context.module->Find(hook->name)(&stream.names, &stream.values, &stream.facets,
                                                      request.slot.c_str(), &core);
    }
    report.trace = recorder.Events();
    report.changes = DiffSlots(before, SlotsOf(stream));
    outcome = ReportJson(report);
  } else {
    outcome["changes"] = nlohmann::json::array();
  }
  outcome["messages"] = std::move(messages);

  record.slots = SlotsOf(stream);
  s = SaveStreamFile(request.path, record);
  if (!s.ok()) {
    JobEvent failed = Refused(500, s.message());
    failed.body["outcome"] = std::move(outcome);
    return failed;
  }
  outcome["command"] = "set";
  outcome["file"] = request.path;
  outcome["edit"] = {{"slot", request.slot}, {"before", SlotJson(*edit.before)}, {"after", SlotJson(*edit.after)}};
  outcome["saved"] = true;
  return {200, {{"outcome", std::move(outcome)}, {"version", StreamVersion(record)}}};
}

}  // namespace tolvik_host
