// The command line of tolvik-host, read in one place for both of its
// programs: tolvik-host itself and tolvik-host-serve, which `tolvik-host
// serve` runs with the same arguments. The options (before or after the
// command), the commands and their arguments, every decimal spelling of a
// negative number kept as a value (arguments.h), and a refused command line
// answered with one line on the error stream and exit status 2. A plain
// value; use from one thread.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/console_answerer.h"
#include "edit/host_context.h"
#include "edit/status.h"

namespace tolvik_host {

struct HostOptions {
  HostSettings host;  // --module, --cache-dir, --user-instance, --no-user-instance
  AnswerMode answer = AnswerMode::kAsk;
  bool trace = false;
  bool json = false;
};

// The program's standard streams, which the commands share and do not own.
struct HostIo {
  std::ostream& out;
  std::ostream& err;
  std::istream& in;
  bool terminal;     // standard input is a terminal
  bool outTerminal;  // standard output is a terminal
};

struct ServeArgs {
  std::optional<std::string> dir;
  int port = 8517;
  std::string bind = "127.0.0.1";
  double boxTimeoutSeconds = 120;
  double lockWaitSeconds = 5;
  int workers = 4;
};

enum class Command {
  kShow, kSet, kCall, kConvert, kComponents, kDefPropBuild, kDefPropCheck, kDemo, kServe,
  kHistory, kUndo, kNew, kCopy, kRename, kExport
};

struct CommandLine {
  HostOptions options;
  Command command = Command::kShow;
  std::string path;                       // show, set, call, convert: the stream file
  std::string slot, value;                // set; convert: slot
  std::optional<std::string> units;       // set
  bool raw = false;                       // set
  std::string toUnits;                    // convert
  std::string hook;                       // call
  std::optional<std::string> callSlot;    // call
  std::vector<std::string> sources;       // defprop build, defprop check
  std::string dir;                        // defprop build
  bool strict = false;                    // defprop build
  bool keep = false;                      // demo
  ServeArgs serve;                        // serve
  std::string to;                         // new, copy, rename: the new stream file (path: the template, the source)
  std::string entry;                      // undo: the history entry (default: the newest edit not undone)
  std::vector<std::string> streams;       // export
};

// Reads argv into line. Returns the exit status when the program is done
// (help printed: 0; a refused command line: 2, said on io.err), nothing when
// the command is to run.
std::optional<int> ParseCommandLine(int argc, char** argv, HostIo& io, CommandLine& line);

// Writes "tolvik-host: message" to io.err and returns the exit status of the
// failure's kind.
int Fail(HostIo& io, const Status& status);

}  // namespace tolvik_host
