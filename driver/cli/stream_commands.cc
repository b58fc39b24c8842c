/*
 * Turns each parsed stream command into calls of the edit library and prints the result as JSON or
 * text, except that export writes CSV whatever the options say. The commands share no state: each
 * fills fresh outcome objects and leaves through Fail at the first status that is not ok. Undo,
 * new, copy and rename take their lock wait from OpContext; history and export use no such
 * context.
 */
#include "cli/stream_commands.h"

#include <iostream>

#include "edit/stream_file.h"
#include "edit/stream_ops.h"
#include "view/outcome_json.h"
#include "view/stream_ops_view.h"
#include "view/text_view.h"

namespace tolvik_host {
namespace {

StreamOpContext OpContext() {
  StreamOpContext context;
  context.lock.wait = DefaultLockWait();
  return context;
}

}  // namespace

int HistoryCommand(const HostOptions& options, HostIo& io, const std::string& path) {
  std::vector<HistoryEntry> entries;
  const Status s = ReadHistoryOf(path, entries);
  if (!s.ok()) return Fail(io, s);
  if (options.json)
    PrintJson(io.out, HistoryJson(path, entries));
  else
    PrintHistory(io.out, path, entries);
  return 0;
}

int UndoCommand(const HostOptions& options, HostIo& io, const std::string& path, const std::string& entry) {
  StreamPlace place;
  place.path = path;
  UndoOutcome outcome;
  const Status s = UndoEdit(OpContext(), place, entry, outcome);
  if (!s.ok()) {
    // A refused undo still gives a JSON reader the conflicts on the output stream; Fail then
    // reports the same status and supplies the exit status.
    if (options.json && !outcome.conflicts.empty()) {
      nlohmann::json refused = FailureJson(s);
      refused["conflicts"] = ConflictsJson(outcome.conflicts);
      PrintJson(io.out, refused);
    }
    return Fail(io, s);
  }
  if (options.json)
    PrintJson(io.out, UndoJson(outcome));
  else
    PrintUndone(io.out, outcome);
  return 0;
}

int CreateCommand(const HostOptions& options, HostIo& io, const std::string& command, const std::string& from,
                  const std::string& to) {
  StreamPlace source, target;
  source.path = from;
  target.path = to;
  CreatedStream outcome;
  const StreamOpContext context = OpContext();
  // Whatever is neither "new" nor "copy" becomes a rename, so a further command needs its own
  // branch here.
  const Status s = command == "new"    ? NewStream(context, source, target, outcome)
                   : command == "copy" ? CopyStream(context, source, target, outcome)
                                       : RenameStream(context, source, target, outcome);
  if (!s.ok()) return Fail(io, s);
  if (options.json)
    PrintJson(io.out, CreatedJson(command, outcome));
  else
    PrintCreated(io.out, command, outcome);
  return 0;
}

int ExportCommand(const HostOptions&, HostIo& io, const std::vector<std::string>& paths) {
  std::vector<ExportedStream> streams;
  for (const std::string& path : paths) {
    ExportedStream exported;
    const Status s = LoadStreamFile(path, exported.record);
    if (!s.ok()) return Fail(io, s);
    // The label is set before the move below empties exported.
    exported.label = exported.record.stream.empty() ? path : exported.record.stream;
    streams.push_back(std::move(exported));
  }
  // Written only after the last path has loaded: if the third of three files fails, no partial CSV
  // comes out.
  io.out << StreamsCsv(streams) << std::flush;
  return 0;
}

}  // namespace tolvik_host
