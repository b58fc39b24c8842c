#include "cli/commands.h"

#include <iostream>
#include <sstream>

#include "edit/edit_path.h"
#include "edit/hook_module.h"
#include "edit/os_files.h"
#include "edit/stream_file.h"
#include "edit/stream_status.h"
#include "host/report_core.h"
#include "hostsdk/console.h"
#include "view/components_view.h"
#include "view/outcome_json.h"
#include "view/status_mapping.h"
#include "view/text_view.h"

namespace tolvik_host {

std::ostream& PromptStream(const HostOptions& options, HostIo& io) {
  return !options.json && io.outTerminal ? io.out : io.err;
}

int ShowCommand(const HostOptions& options, HostIo& io, const std::string& path) {
  StreamRecord record;
  Status s = LoadStreamFile(path, record);
  if (!s.ok()) return Fail(io, s);
  ApplyCacheDir(options.host);
  std::string store;
  (void)StorePath(store);  // without a store a named component is not found, which the status says
  const StreamStatus status = StatusOf(record, store);
  if (options.json) {
    nlohmann::json j = StreamJson(record);
    j["status"] = StatusJson(status);
    PrintJson(io.out, j);
  } else {
    PrintStreamTable(io.out, record);
    PrintStatus(io.out, status);
  }
  return 0;
}

namespace {

// The stream lock's wait (TOLVIK_LOCK_WAIT); a run that has to wait says so
// when a person watches.
StreamLockOptions EditLockOptions(HostIo& io, const std::string& path) {
  StreamLockOptions lock;
  lock.wait = DefaultLockWait();
  if (hostsdk::IsConsole(2))
    lock.onWait = [&io, path, wait = lock.wait](const std::string& note) {
      std::ostringstream seconds;
      seconds << wait.count() / 1000.0;
      PrintError(io.err, path + ": another program is editing it" + (note.empty() ? "" : " (" + note + ")") +
                             "; waiting up to " + seconds.str() + " s");
      io.err << std::flush;
    };
  return lock;
}

// The sources read once and checked: what a build builds from, and the
// findings that it warns of or refuses.
Status ReadAndCheck(const std::vector<std::string>& sources, std::vector<hostsdk::DefPropSource>& texts,
                    std::vector<hostsdk::DefPropFinding>& findings) {
  Status s = hostsdk::ReadDefPropFiles(sources, &texts);
  if (!s.ok()) return s;
  return hostsdk::CheckDefPropSources(texts, &findings);
}

}  // namespace

int EditCommand(const HostOptions& options, HostIo& io, const EditRequest& request) {
  HookModule module;
  Status s = OpenModule(options.host, module);
  if (!s.ok()) return Fail(io, s);
  ApplyCacheDir(options.host);

  ConsoleAnswerer answerer(options.answer, io.terminal, io.in, options.json ? nullptr : &io.out,
                           PromptStream(options, io));
  CGReportCore core = MakeReportCore(options.host);
  TextEditView view(io.out);
  EditContext context;
  context.module = &module;
  context.reportCore = &core;
  context.answerer = &answerer;
  context.trace = options.trace;
  context.otherModule = !IsBuiltModule(options.host);
  context.observer = options.json ? nullptr : &view;
  context.lock = EditLockOptions(io, request.path);
  if (options.answer == AnswerMode::kAsk && io.terminal) context.boxWaitingNote = "a question is waiting on a terminal";

  EditOutcome outcome;
  s = RunEdit(context, request, outcome);
  if (!s.ok() && outcome.meant && request.entry)
    s = Status::Error(s.code(),
                      s.message() + ": " + MeantCommandText(request.path, request.entry->slot, *outcome.meant));
  if (!s.ok()) {
    // Saved, but not known to last: what was saved is shown beside the failure.
    if (options.json && outcome.saved) PrintJson(io.out, OutcomeJson(outcome));
    return Fail(io, s);
  }
  if (options.json)
    PrintJson(io.out, OutcomeJson(outcome));
  else
    PrintSaved(io.out, outcome);
  return 0;
}

int ComponentsCommand(const HostOptions& options, HostIo& io) {
  ApplyCacheDir(options.host);
  std::string store;
  Status s = StorePath(store);
  if (!s.ok()) return Fail(io, s);
  // The default property sets are the objects that PFCUpdate opens, named
  // after their component; the rest are shared parents that they inherit
  // from. The store is read once, one object at a time.
  ComponentsListing listing(options.json ? ComponentsListing::Form::kJson : ComponentsListing::Form::kTable);
  Status held;
  s = hostsdk::VisitDefPropObjects(store, [&](const hostsdk::DefPropEntry& object) {
    held = listing.Add(object);
    return held.ok();
  });
  if (!s.ok()) return Fail(io, s);
  if (!held.ok()) return Fail(io, held);
  s = listing.Print(io.out, store);
  if (!s.ok()) return Fail(io, s);
  return 0;
}

int DefPropBuildCommand(const HostOptions& options, HostIo& io, const std::vector<std::string>& sources,
                        const std::string& dir, bool strict) {
  // The builder creates DIR once the sources have parsed, so a refused build
  // leaves nothing behind.
  os::FileInfo info;
  if (os::Stat(dir, info).ok() && info.kind != os::FileKind::kDirectory)
    return Fail(io, Status::InvalidInput(dir + ": not a directory"));
  const std::string store = StoreIn(dir);
  std::vector<hostsdk::DefPropSource> texts;
  std::vector<hostsdk::DefPropFinding> findings;
  Status s = ReadAndCheck(sources, texts, findings);
  if (!s.ok()) return Fail(io, s);
  PrintFindings(io.err, findings, strict ? FindingForm::kError : FindingForm::kWarning);
  if (strict && !findings.empty()) return Fail(io, Status::InvalidInput(FindingsRefusal(findings)));
  s = hostsdk::BuildDefPropStoreFromSources(texts, store);
  if (!s.ok()) return Fail(io, s);
  std::vector<hostsdk::DefPropEntry> entries;
  Status listed = hostsdk::ListDefPropObjects(store, &entries);
  if (!listed.ok()) return Fail(io, listed.Prefixed(store + ": built, but cannot be read back: "));
  if (options.json)
    PrintJson(io.out, StoreBuiltJson(store, entries.size(), findings));
  else
    PrintStoreBuilt(io.out, store, entries.size(), findings.size());
  return 0;
}

int DefPropCheckCommand(const HostOptions& options, HostIo& io, const std::vector<std::string>& sources) {
  std::vector<hostsdk::DefPropSource> texts;
  std::vector<hostsdk::DefPropFinding> findings;
  const Status s = ReadAndCheck(sources, texts, findings);
  if (!s.ok()) return Fail(io, s);
  if (options.json) {
    PrintJson(io.out, FindingsJson(sources, findings));
  } else {
    PrintFindings(io.out, findings, FindingForm::kFinding);
    PrintFindingsSummary(io.out, sources.size(), findings.size());
  }
  return findings.empty() ? 0 : ExitStatus(Status::InvalidInput("findings"));
}

}  // namespace tolvik_host
