#include "serve/served_edit.h"

#include <unistd.h>

#include "edit/edit_path.h"
#include "edit/stream_status.h"
#include "view/outcome_json.h"
#include "view/status_mapping.h"

namespace tolvik_host {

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
  const BoxAsker& ask_;
};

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

JobEvent RunServedEdit(const ServedEditContext& context, const ServedEditRequest& request, const BoxAsker& ask,
                       const std::function<bool()>& stopping, bool& abandoned) {
  abandoned = false;
  PageAnswerer answerer(ask);
  CGReportCore core = MakeReportCore(*context.settings);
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

  // By its name in the folder held when there is one, shown by its path.
  const std::string& file = request.folder ? request.fileName : request.path;
  EditRequest set = request.convert ? EditRequest::Convert(file, request.slot, request.units.value_or(""))
                                    : EditRequest::Set(file, request.slot, request.value, request.units);
  set.raw = request.raw;
  set.version = request.version;
  set.folder = request.folder;
  set.shownAs = request.path;
  EditOutcome outcome;
  const Status s = RunEdit(edit, set, outcome);
  if (s.ok()) return {200, {{"outcome", OutcomeJson(outcome)}, {"version", outcome.version}}};

  if (s.code() == StatusCode::kConflict && outcome.current) {
    const Status conflict = Status::Conflict(
        request.name +
        ": the file changed since the page loaded it (the command line, an editor or another tab saved it); "
        "nothing was stored.  The page now shows the current version.");
    JobEvent refused{HttpStatus(conflict), FailureJson(conflict)};
    refused.body["stream"] = StreamView(request.name, *outcome.current);
    return refused;
  }
  if (outcome.meant) {
    const nlohmann::json meant = MeantJson(request.slot, *outcome.meant);
    JobEvent refused{HttpStatus(s), FailureJson(Status::Error(s.code(), s.message() + ": " + JsonBody(meant)))};
    refused.body["meant"] = meant;
    return refused;
  }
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

}  // namespace tolvik_host
