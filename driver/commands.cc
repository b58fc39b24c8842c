/*
 * Carries out the show, edit, components and store-building commands on top of the edit path and
 * the property store. Each command gathers its inputs, stops through Fail with status 2 at the
 * first error, and otherwise prints one result and returns 0. EditCommand does the most: it opens
 * the module, applies the cache directory, and ties the answerer, report core, view and lock
 * options into one context for RunEdit.
 */
#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "edit_path.h"
#include "hook_module.h"
#include "host/install_registry.h"
#include "host/report_core.h"
#include "hostsdk/install_settings.h"
#include "printing.h"

namespace tolvik_host {

// Without a user instance, userInstanceNumber is ignored.
CGReportCore MakeReportCore(const HostOptions& options) {
  return options.userInstance ? CGReportCore(options.userInstanceNumber) : CGReportCore();
}

Status OpenModule(const HostOptions& options, HookModule& module) {
  return module.Open(options.modulePath.empty() ? DefaultModulePath() : options.modulePath);
}

int Fail(HostContext& io, const std::string& message) {
  PrintError(io.err, message);
  return 2;
}

std::ostream& PromptStream(const HostOptions& options, HostContext& io) {
  return !options.json && io.outTerminal ? io.out : io.err;
}

// Without the option the registered directory stays as it is. Call this before StorePath or a hook
// run, which would otherwise go by the earlier setting.
void ApplyCacheDir(const HostOptions& options) {
  if (options.cacheDir) hostsdk::SetInstallDir("SystemCacheDir", options.cacheDir->c_str());
}

// Only builds the path: /var/tolvik gives /var/tolvik/DefProp, whether or not a store lies there.
// Empty when the registry lookup fails.
std::optional<std::string> StorePath() {
  char buffer[4096];
  if (!TevRegGetInstallDir("SystemCacheDir", buffer, sizeof buffer)) return std::nullopt;
  return std::string(buffer) + "/DefProp";
}

int ShowCommand(const HostOptions& options, HostContext& io, const std::string& path) {
  StreamRecord record;
  Status s = LoadStreamFile(path, record);
  if (!s.ok()) return Fail(io, s.message());
  if (options.json)
    PrintJson(io.out, StreamJson(record));
  else
    PrintStreamTable(io.out, record);
  return 0;
}

// The stream lock's wait (TOLVIK_LOCK_WAIT); a run that has to wait says so
// when a person watches.
StreamLockOptions EditLockOptions(HostContext& io, const std::string& path) {
  StreamLockOptions lock;
  lock.wait = DefaultLockWait();
  // The callback copies path and the wait because it outlives this function, but holds io by
  // reference, so io must live as long as the returned options.
  if (::isatty(STDERR_FILENO) == 1)
    lock.onWait = [&io, path, wait = lock.wait](const std::string& note) {
      std::ostringstream seconds;
      // Divided by 1000.0, not 1000, so that a count of 1500 shows as 1.5 and not 1.
      seconds << wait.count() / 1000.0;
      PrintError(io.err, path + ": another program is editing it" + (note.empty() ? "" : " (" + note + ")") +
                             "; waiting up to " + seconds.str() + " s");
      io.err << std::flush;
    };
  return lock;
}

int EditCommand(const HostOptions& options, HostContext& io, const EditRequest& request) {
  HookModule module;
  Status s = OpenModule(options, module);
  if (!s.ok()) return Fail(io, s.message());
  ApplyCacheDir(options);

  // With JSON the output stream must carry nothing but the final object, so the answerer gets no
  // stream for boxes and, below, the context no observer.
  ConsoleAnswerer answerer(options.answer, io.terminal, io.in, options.json ? nullptr : &io.out,
                           PromptStream(options, io));
  CGReportCore core = MakeReportCore(options);
  TextEditView view(io.out);
  // The context points at locals of this function, which therefore must stay in place until
  // RunEdit returns.
  EditContext context;
  context.module = &module;
  context.reportCore = &core;
  context.answerer = &answerer;
  context.trace = options.trace;
  context.observer = options.json ? nullptr : &view;
  context.lock = EditLockOptions(io, request.path);
  // A note that is not empty makes the edit path publish it on the stream's lock while a box is
  // open; it is set only when a person can really be asked.
  if (options.answer == AnswerMode::kAsk && io.terminal) context.boxWaitingNote = "a question is waiting on a terminal";

  EditOutcome outcome;
  s = RunEdit(context, request, outcome);
  if (!s.ok()) return Fail(io, s.message());
  if (options.json)
    PrintJson(io.out, OutcomeJson(outcome));
  else
    PrintSaved(io.out, outcome);
  return 0;
}

int ComponentsCommand(const HostOptions& options, HostContext& io) {
  ApplyCacheDir(options);
  std::optional<std::string> store = StorePath();
  if (!store) return Fail(io, "the install registry has no \"SystemCacheDir\"");
  std::vector<hostsdk::DefPropEntry> entries;
  Status s = hostsdk::ListDefPropObjects(*store, &entries);
  if (!s.ok()) return Fail(io, s.message());

  // The default property sets are the objects that PFCUpdate opens, named
  // after their component; the rest are shared parents that they inherit from.
  std::vector<ComponentSet> sets;
  for (const auto& e : entries) {
    if (!e.component.empty()) sets.push_back({e.name, e.component, e.phase, e.temperature, e.pressure, e.source});
  }
  // What is left over are the shared parents: 10 entries with 7 sets give 3.
  PrintComponents(io.out, options.json, *store, sets, entries.size() - sets.size());
  return 0;
}

int DefPropBuildCommand(const HostOptions& options, HostContext& io,
                        const std::vector<std::string>& sources, const std::string& dir) {
  // The builder creates DIR once the sources have parsed, so a refused build
  // leaves nothing behind.
  struct stat st;
  // A DIR that does not exist passes, since stat fails; only an existing path of another kind is
  // refused here.
  if (::stat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return Fail(io, dir + ": not a directory");
  const std::string store = dir + "/DefProp";
  Status s = hostsdk::BuildDefPropStore(sources, store);
  if (!s.ok()) return Fail(io, s.message());
  // Reading the store back gives the count to print, and turns a store that cannot be listed into
  // an error even though the build succeeded.
  std::vector<hostsdk::DefPropEntry> entries;
  Status listed = hostsdk::ListDefPropObjects(store, &entries);
  if (!listed.ok()) return Fail(io, store + ": built, but cannot be read back: " + listed.message());
  PrintStoreBuilt(io.out, options.json, store, entries.size());
  return 0;
}

}  // namespace tolvik_host
