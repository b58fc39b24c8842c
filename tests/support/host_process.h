// Runs the built tolvik-host as a child process for the tests: with a pipe as
// standard input (no terminal), or on a pseudo-terminal that answers its
// prompts. Each call waits for the child and collects everything it wrote.
// Faults are injected from outside through the child's environment
// (fault_preload.h). The program run is TOLVIK_HOST_PATH, which the test
// binary defines.
#pragma once

#include <sys/types.h>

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
  long uid = -1, gid = -1;      // a root parent runs the child as this user and group
  long memoryLimit = -1;        // RLIMIT_AS in bytes for the child (ulimit -v); -1 none
  int timeoutSeconds = 0;       // kill the child (SIGKILL) after this long; 0 never
  std::vector<std::string> env = {};  // NAME=VALUE entries added to the child's environment
};

// The status of a child that could not take the user asNobody asked for.
constexpr int kCannotDropRoot = 126;

HostRun RunHost(const std::vector<std::string>& args, const HostRunOptions& options = {});

// A child started without waiting for it: its standard input empty, its
// output discarded, its standard error readable from err (-1 once closed).
struct HostChild {
  pid_t pid = -1;
  int err = -1;
};

HostChild StartHost(const std::vector<std::string>& args, const HostRunOptions& options = {});
// On a pseudo-terminal: err then reads all the terminal shows, and what is
// written to it is typed.
HostChild StartHostOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
// The same as another user (a root parent; the child exits kCannotDropRoot
// when it cannot become that user).
HostChild StartHostOnTerminalAs(const std::vector<std::string>& args, long uid, long gid,
                                const std::vector<std::string>& env = {});
// Reads the child's standard error until it holds text (true) or ends (false).
bool WaitForError(HostChild& child, const std::string& text, std::string* seen = nullptr);
// Sends signal (none when 0), reads the child's output to its end and reaps
// it: its status as RunHost's.
int FinishHost(HostChild& child, int signal = 0);
// True while the child has not exited (it is not reaped).
bool HostRunning(const HostChild& child);
// Waits until the child has stopped itself (a fault rule's stop, which it
// announces just before it stops): false when it exited instead. Continue it
// with SIGCONT.
bool WaitUntilStopped(const HostChild& child);

// Runs on a pseudo-terminal (stdin, stdout and stderr all on it) and types
// answers[i] plus a line feed at the i-th "[y/N]" prompt. out holds all the
// terminal showed; err stays empty.
HostRun RunHostOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                          const std::vector<std::string>& env = {});

}  // namespace tolvik_test
