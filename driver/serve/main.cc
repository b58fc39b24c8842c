// tolvik-host-serve: the datasheet server of `tolvik-host serve`, which runs
// this program in its own place with the same command line (options before
// or after the command, as tolvik-host reads them).
#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli/command_line.h"
#include "hostsdk/console.h"
#include "serve/serve_command.h"

using namespace tolvik_host;

int main(int argc, char** argv) {
  // A save that meets the file-size limit must fail with EFBIG and leave the
  // old stream in place, not kill the process half-way.
  signal(SIGXFSZ, SIG_IGN);

  HostIo io{std::cout, std::cerr, std::cin, hostsdk::IsConsole(0), hostsdk::IsConsole(1)};
  CommandLine line;
  if (std::optional<int> done = ParseCommandLine(argc, argv, io, line)) return *done;
  if (line.command != Command::kServe)
    return Fail(io, Status::InvalidInput("tolvik-host-serve runs the datasheet server only; use tolvik-host for the "
                                         "other commands"));
  return ServeCommand(line.options.host, io, line.serve);
}
