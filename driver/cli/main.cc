// tolvik-host: the stand-in host application. It loads the module, keeps
// streams in JSON files and lets a person drive the update hooks. The
// datasheet server is a program of its own, tolvik-host-serve beside this
// one, which `tolvik-host serve` runs in this process's place: only it
// carries the HTTP layer and the server's threads.
#include <iostream>
#include <new>
#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/demo.h"
#include "cli/process.h"
#include "cli/stream_commands.h"
#include "hostsdk/console.h"

using namespace tolvik_host;

int main(int argc, char** argv) {
  PrepareProcess(argc, argv);

  HostIo io{std::cout, std::cerr, std::cin, hostsdk::IsConsole(0), hostsdk::IsConsole(1)};
  CommandLine line;
  if (std::optional<int> done = ParseCommandLine(argc, argv, io, line)) return *done;
  const HostOptions& options = line.options;
  try {
    switch (line.command) {
      case Command::kShow: return ShowCommand(options, io, line.path);
      case Command::kSet: {
        EditRequest set = EditRequest::Set(line.path, line.slot, line.value, line.units);
        set.raw = line.raw;
        return EditCommand(options, io, set);
      }
      case Command::kCall: return EditCommand(options, io, EditRequest::Call(line.path, line.hook, line.callSlot));
      case Command::kConvert: return EditCommand(options, io, EditRequest::Convert(line.path, line.slot, line.toUnits));
      case Command::kComponents: return ComponentsCommand(options, io);
      case Command::kDefPropBuild: return DefPropBuildCommand(options, io, line.sources, line.dir, line.strict);
      case Command::kDefPropCheck: return DefPropCheckCommand(options, io, line.sources);
      case Command::kDemo: return DemoCommand(options, io, line.keep);
      case Command::kServe: return RunServer(io, argv);
      case Command::kHistory: return HistoryCommand(options, io, line.path);
      case Command::kUndo: return UndoCommand(options, io, line.path, line.entry);
      case Command::kNew: return CreateCommand(options, io, "new", line.path, line.to);
      case Command::kCopy: return CreateCommand(options, io, "copy", line.path, line.to);
      case Command::kRename: return CreateCommand(options, io, "rename", line.path, line.to);
      case Command::kExport: return ExportCommand(options, io, line.streams);
    }
  } catch (const std::bad_alloc&) {
    // The edit path and the stream files say what ran short themselves;
    // anything else still ends with a message, not an abort.
    return Fail(io, Status::Io("not enough memory"));
  }
  return Fail(io, Status::Internal("no command given; see --help"));
}
