#include "served_edit.h"

#include <unistd.h>
#include <xxhash.h>

#include <cstdio>

#include "edit_path.h"
#include "printing.h"

namespace tolvik_host {

const char kQuestionWaitingNote[] = "a question is waiting in the page";

namespace {

JobEvent Refused(int status, const std::string& message) { return {status, {{"error", message}}}; }

void HashText(XXH3_state_t* state, const std::string& text) {
  const uint64_t size = text.size();
  XXH3_64bits_update(state, &size, sizeof size);
  XXH3_64bits_update(state, text.data(), text.size());
}

// Boxes go to the page through ask; while one waits, the stream's lock says so.
class PageAnswerer : public BoxAnswerer {
 public:
  PageAnswerer(const BoxAsker& ask, StreamLocks::Held& held) : ask_(ask), held_(held) {}

  ShownBox Answer(const char* text, unsigned type) override {
    ShownBox box;
    box.text = text ? text : "";
    box.type = type;
    held_.Note(kQuestionWaitingNote);
    BoxAnswer answer = ask_(box.text, type);
    held_.Note("");
    box.answer = answer.answer;
    box.source = answer.source;
    return box;
  }

 private:
  const BoxAsker& ask_;
  StreamLocks::Held& held_;
};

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

  PageAnswerer answerer(ask, *held);
  CGReportCore core = MakeReportCore(*context.options);
  EditContext edit;
  edit.module = context.module;
  edit.reportCore = &core;
  edit.answerer = &answerer;
  edit.trace = request.trace;
  edit.lock.wait = context.lockWait;  // against editors outside this server
  edit.doing = "tolvik-host serve, process " + std::to_string(::getpid());
  edit.boxWaitingNote = kQuestionWaitingNote;
  std::optional<nlohmann::json> conflict;
  StreamRecord record;  // as loaded, then as saved
  edit.checkLoaded = [&](const StreamRecord& loaded) {
    record = loaded;
    if (request.version.empty() || request.version == StreamVersion(loaded)) return Status::Ok();
    conflict = StreamView(request.name, loaded);
    return Status::Error(request.name +
                         ": the file changed since the page loaded it (the command line, an editor or another "
                         "tab saved it); nothing was stored.  The page now shows the current version.");
  };

  EditOutcome outcome;
  Status s = RunEdit(edit, EditRequest::Set(request.path, request.slot, request.value, request.units), outcome);
  if (conflict) {
    JobEvent refused = Refused(409, s.message());
    refused.body["conflict"] = true;
    refused.body["stream"] = std::move(*conflict);
    return refused;
  }
  if (!s.ok() && outcome.busy) return Refused(409, s.message());
  if (!s.ok()) {
    // Before the hook: a file or an edit that cannot be made. After it: a
    // save that could not complete; the outcome says what the hook did.
    JobEvent refused = Refused(outcome.report ? 500 : 422, s.message());
    if (outcome.report) refused.body["outcome"] = OutcomeJson(outcome);
    return refused;
  }
  // The file as saved is the version that the page shows next: the stream
  // as loaded with the person's edit and every change of the hook.
  record.slots[outcome.edit->index] = *outcome.edit->after;
  if (outcome.report)
    for (const SlotChange& change : outcome.report->changes)
      if (change.after && change.index < record.slots.size()) record.slots[change.index] = *change.after;
  return {200, {{"outcome", OutcomeJson(outcome)}, {"version", StreamVersion(record)}}};
}

}  // namespace tolvik_host
