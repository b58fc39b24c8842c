/*
 * Turns a page's request into a run of the edit path, and the result into an HTTP status with a
 * JSON body. RunServedEdit and RunServedPaste build their context through ServedContext, whose
 * answerer hands each message box to ask and waits for its return. Both name the file relative to
 * the held folder when there is one. ReadStreamView is the reading side; it shares StreamView with
 * the conflict answers, so the page gets a stream in the same shape from either.
 */
#include "serve/served_edit.h"

#include <unistd.h>

#include "edit/edit_path.h"
#include "edit/paste.h"
#include "edit/stream_file.h"
#include "edit/stream_status.h"
#include "view/outcome_json.h"
#include "view/status_mapping.h"

namespace tolvik_host {

// A const at namespace scope is local to its file by default; the extern declaration in the header
// gives this one external linkage.
const char kQuestionWaitingNote[] = "a question is waiting in the page";

namespace {

// Boxes go to the page through ask.
class PageAnswerer : public BoxAnswerer {
 public:
  explicit PageAnswerer(const BoxAsker& ask) : ask_(ask) {}

  ShownBox Answer(const char* text, unsigned type) override {
    ShownBox box;
    box.text = text ? text : "";
    box.type = type;
    const BoxAnswer answer = ask_(box.text, type);
    box.answer = answer.answer;
    box.source = answer.source;
    return box;
  }

 private:
  // Held by reference, so ask must outlive the answerer; both runs below keep the answerer as a
  // local.
  const BoxAsker& ask_;
};

// The edit path's context for a served edit: the page's answers, the
// server's lock wait and notes.
EditContext ServedContext(const ServedEditContext& context, const ServedEditRequest& request, BoxAnswerer& answerer,
                          CGReportCore& core, const std::function<bool()>& stopping) {
  // The result points at the caller's core and answerer and must not be used after they are gone.
  EditContext edit;
  edit.module = context.module;
  edit.reportCore = &core;
  edit.answerer = &answerer;
  edit.trace = request.trace;
  edit.otherModule = !IsBuiltModule(*context.settings);
  edit.lock.wait = context.lockWait;
  edit.lock.abandon = stopping;
  edit.doing = "tolvik-host serve, process " + std::to_string(::getpid());
  edit.boxWaitingNote = kQuestionWaitingNote;
  edit.origin = request.origin;
  return edit;
}

}  // namespace

nlohmann::json StreamView(const std::string& name, const StreamRecord& record) {
  nlohmann::json view = StreamJson(record);
  view["file"] = name;
  view["version"] = StreamVersion(record);
  std::string store;
  (void)StorePath(store);  // without a store a named component is not found, which the status says
  view["status"] = StatusJson(StatusOf(record, store));
  return view;
}

// Invalid input is forced to 400 only here, for a bad name; a refused value or cell takes whatever
// HttpStatus maps its code to.
JobEvent NameRefusal(const Status& status) {
  const int code = status.code() == StatusCode::kInvalidInput ? 400 : HttpStatus(status);
  return {code, FailureJson(status)};
}

JobEvent ReadStreamView(const ServedFolder& folder, const std::string& name, os::FileInfo* info) {
  ServedFile file;
  Status s = folder.OpenFile(name, file);
  if (!s.ok()) return NameRefusal(s);
  // Set before the content is read, so the caller has it even when that fails; a refused name
  // leaves it untouched.
  if (info) *info = file.info;
  StreamRecord record;
  s = ReadStreamFile(file.input, file.info, file.path, record);
  if (!s.ok()) return {HttpStatus(s), FailureJson(s)};
  return {200, StreamView(name, record)};
}

JobEvent RunServedEdit(const ServedEditContext& context, const ServedEditRequest& request, const BoxAsker& ask,
                       const std::function<bool()>& stopping, bool& abandoned) {
  abandoned = false;
  PageAnswerer answerer(ask);
  CGReportCore core = MakeReportCore(*context.settings);
  const EditContext edit = ServedContext(context, request, answerer, core, stopping);

  // By its name in the folder held when there is one, shown by its path.
  const std::string& file = request.folder ? request.fileName : request.path;
  // A conversion without units passes an empty text, while Set receives the optional itself, so
  // absent and empty units stay distinct.
  EditRequest set = request.convert ? EditRequest::Convert(file, request.slot, request.units.value_or(""))
                                    : EditRequest::Set(file, request.slot, request.value, request.units);
  set.raw = request.raw;
  set.version = request.version;
  set.folder = request.folder;
  set.shownAs = request.path;
  EditOutcome outcome;
  const Status s = RunEdit(edit, set, outcome);
  if (s.ok()) return {200, {{"outcome", OutcomeJson(outcome)}, {"version", outcome.version}}};

  // Tested before the general refusal, because only this answer carries the current stream; a
  // conflict without one falls through to the cases below.
  if (s.code() == StatusCode::kConflict && outcome.current) {
    const Status conflict = Status::Conflict(
        request.name +
        ": the file changed since the page loaded it (the command line, an editor or another tab saved it); "
        "nothing was stored.  The page now shows the current version.");
    JobEvent refused{HttpStatus(conflict), FailureJson(conflict)};
    refused.body["stream"] = StreamView(request.name, *outcome.current);
    return refused;
  }
  // The entry meant is given twice: as text at the end of the message and as the member "meant".
  if (outcome.meant) {
    const nlohmann::json meant = MeantJson(request.slot, *outcome.meant);
    JobEvent refused{HttpStatus(s), FailureJson(Status::Error(s.code(), s.message() + ": " + JsonBody(meant)))};
    refused.body["meant"] = meant;
    return refused;
  }
  // Busy alone can also mean that the lock wait ran out while the server goes on; only together
  // with stopping does the edit count as abandoned.
  if (s.code() == StatusCode::kBusy && stopping()) {
    abandoned = true;
    const Status stopped = Status::Busy("the server is stopping: " + s.message() + "; nothing was stored");
    return {HttpStatus(stopped), FailureJson(stopped)};
  }
  JobEvent refused{HttpStatus(s), FailureJson(s)};
  // After the hook, a save that could not complete: the outcome says what the
  // hook did.
  if (outcome.report) refused.body["outcome"] = OutcomeJson(outcome);
  return refused;
}

JobEvent RunServedPaste(const ServedEditContext& context, const ServedEditRequest& request, const BoxAsker& ask,
                        const std::function<bool()>& stopping) {
  std::vector<PastedRow> rows;
  // The whole block is parsed before RunPaste is called, so malformed cells are refused with no
  // row stored.
  Status s = ParsePastedCells(request.value, rows);
  if (!s.ok()) return {HttpStatus(s), FailureJson(s)};
  PageAnswerer answerer(ask);
  CGReportCore core = MakeReportCore(*context.settings);
  const EditContext edit = ServedContext(context, request, answerer, core, stopping);
  EditRequest paste;
  paste.path = request.folder ? request.fileName : request.path;
  paste.folder = request.folder;
  paste.shownAs = request.path;
  paste.version = request.version;
  paste.raw = request.raw;
  PasteOutcome outcome;
  s = RunPaste(edit, paste, request.slot, rows, outcome);
  nlohmann::json outcomes = nlohmann::json::array();
  // stoppedAt counts from zero, so it is also the number of rows saved before the refusal. With
  // the third of five rows refused it is 2: edits 0 and 1 are listed, the version comes from edit
  // 1, and "row" is 3.
  const size_t saved = outcome.stoppedAt ? *outcome.stoppedAt : outcome.edits.size();
  for (size_t r = 0; r < saved; ++r) outcomes.push_back(OutcomeJson(outcome.edits[r]));
  // A refusal starts from its failure object, and the counts and outcomes are added to it, so the
  // page still learns which rows were saved.
  nlohmann::json body = s.ok() ? nlohmann::json::object() : FailureJson(s);
  body["slots"] = outcome.slots;
  body["pasted"] = saved;
  body["outcomes"] = std::move(outcomes);
  if (saved > 0) body["version"] = outcome.edits[saved - 1].version;
  if (outcome.stoppedAt) {
    body["row"] = *outcome.stoppedAt + 1;
    body["slot"] = outcome.slots[*outcome.stoppedAt];
    const EditOutcome& refused = outcome.edits.back();
    if (refused.meant) body["meant"] = MeantJson(body["slot"], *refused.meant);
    if (refused.current) body["stream"] = StreamView(request.name, *refused.current);
  }
  return {s.ok() ? 200 : HttpStatus(s), std::move(body)};
}

}  // namespace tolvik_host
