// Runs the built tolvik-host as a child process for the tests: with a pipe as
// standard input (no terminal), or on a pseudo-terminal that answers its
// prompts. Each call waits for the child and collects everything it wrote.
#pragma once

#include <string>
#include <vector>

namespace tolvik_test {

struct HostRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct HostRunOptions {
  std::string input;            // written to standard input, then closed
  long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes for the child; -1 none
  bool asNobody = false;        // a root parent runs the child as user 65534
};

// The status of a child that could not take the user asNobody asked for.
constexpr int kCannotDropRoot = 126;

HostRun RunHost(const std::vector<std::string>& args, const HostRunOptions& options = {});

// Runs on a pseudo-terminal (stdin, stdout and stderr all on it) and types
// answers[i] plus a line feed at the i-th "[y/N]" prompt. out holds all the
// terminal showed; err stays empty.
HostRun RunHostOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers);

}  // namespace tolvik_test
