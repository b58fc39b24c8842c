/*
 * Starts the host program as a child process, on pipes or on a pseudo-terminal, and gathers what
 * it writes and how it ends. Some functions run a child to its end in one call; others hand back a
 * HostChild, which the caller passes on to wait for text or for a stop, and finally to FinishHost,
 * which reaps it. Argument and environment arrays are prepared before the fork in both cases, and
 * the wait status is reduced to one number.
 */
#include "support/host_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace tolvik_test {
namespace {

// The pointers borrow the strings of args, which must outlive the array; execve needs the null at
// the end.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TOLVIK_HOST_PATH));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The parent's environment plus env, built before fork: a child of a
// threaded parent may not allocate before exec.
std::vector<char*> Envp(const std::vector<std::string>& env) {
  std::vector<char*> envp;  // the added entries first: getenv takes the first match
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  return envp;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal is reported as the shell does it: SIGKILL, number 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& args, const HostRunOptions& options) {
  // Close-on-exec, so that children started at the same time from other
  // threads do not hold each other's pipes open.
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) std::abort();
  std::vector<char*> argv = Argv(args);
  std::vector<char*> envp = Envp(options.env);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The copies on 0, 1 and 2 do not inherit close-on-exec and so survive execve, while the
    // originals are no longer needed.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // Limits are set after the fork so that they bind the child and not the test process. A
    // negative value means no limit; 0 is a real one.
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memoryLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.memoryLimit), static_cast<rlim_t>(options.memoryLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    // The user id goes last, because once root is given up the groups can no longer be changed.
    if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(kCannotDropRoot);
    if (options.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.gid)) != 0 ||
                             setuid(static_cast<uid_t>(options.uid)) != 0))
      _exit(kCannotDropRoot);
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and the buffered output that the child copied from its parent.
    _exit(127);
  }
  // While the parent held these write ends, the loop below would never see the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child that exits without reading its input then makes write fail instead of killing the
  // test. The setting stays in force for the whole process.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) {
    ssize_t ignored = write(in[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  // Closing gives the child end of input, also when there was nothing to send.
  close(in[1]);

  HostRun run;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool killed = false;
  while (open > 0) {
    // -1 waits without a bound; it serves when no timeout is set, and after the kill, when the
    // closing pipes end the loop.
    int wait = -1;
    if (options.timeoutSeconds > 0 && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid, SIGKILL);  // hung: its pipes close as it dies
        killed = true;
      } else {
        wait = static_cast<int>(left.count());
      }
    }
    if (poll(fds, 2, wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up is also answered with a read, since output may still be waiting in the pipe; the
      // end shows as a read of 0. Entries set to -1 are skipped by poll.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  run.status = WaitStatus(pid);
  return run;
}

HostRun RunHostOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers,
                          const std::vector<std::string>& env) {
  std::vector<char*> argv = Argv(args);
  std::vector<char*> envp = Envp(env);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) std::abort();
  if (pid == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  HostRun run;
  size_t answered = 0, searchFrom = 0;
  for (;;) {
    char buffer[4096];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO once the child has closed the terminal
    run.out.append(buffer, static_cast<size_t>(n));
    size_t at;
    // The search covers the gathered output, not the last read, so a prompt that arrives as "[y/"
    // and then "N]" is still found. searchFrom moves past each one answered, so none is answered
    // twice.
    while ((at = run.out.find("[y/N]", searchFrom)) != std::string::npos) {
      searchFrom = at + 5;
      // A prompt beyond the script gets end of input rather than a hang.
      std::string line = answered < answers.size() ? answers[answered++] + "\n" : std::string("\x04");
      ssize_t ignored = write(master, line.data(), line.size());
      (void)ignored;
    }
  }
  close(master);
  run.status = WaitStatus(pid);
  return run;
}

HostChild StartHost(const std::vector<std::string>& args, const HostRunOptions& options) {
  int err[2];
  if (pipe2(err, O_CLOEXEC)) std::abort();
  std::vector<char*> argv = Argv(args);
  std::vector<char*> envp = Envp(options.env);
  HostChild child;
  child.pid = fork();
  if (child.pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(err[1]);
  child.err = err[0];
  return child;
}

HostChild StartHostOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // A uid of -1 keeps the identity of the parent.
  return StartHostOnTerminalAs(args, -1, -1, env);
}

HostChild StartHostOnTerminalAs(const std::vector<std::string>& args, long uid, long gid,
                                const std::vector<std::string>& env) {
  std::vector<char*> argv = Argv(args);
  std::vector<char*> envp = Envp(env);
  HostChild child;
  // On a terminal, input, output and errors share one descriptor, so err carries all that the
  // child prints.
  child.pid = forkpty(&child.err, nullptr, nullptr, nullptr);
  if (child.pid < 0) std::abort();
  if (child.pid == 0) {
    if (uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
                     setuid(static_cast<uid_t>(uid)) != 0))
      _exit(kCannotDropRoot);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return child;
}

// Each call searches only what it reads itself: bytes that arrive together with the match are used
// up and reach the caller through seen alone. At the end of output it closes the descriptor and
// marks it -1, so a later call returns false at once.
bool WaitForError(HostChild& child, const std::string& text, std::string* seen) {
  std::string all;
  bool found = false;
  while (child.err >= 0 && !found) {
    char buffer[4096];
    ssize_t n = read(child.err, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(child.err);
      child.err = -1;
      break;
    }
    all.append(buffer, static_cast<size_t>(n));
    found = all.find(text) != std::string::npos;
  }
  if (seen) *seen = all;
  return found;
}

int FinishHost(HostChild& child, int signal) {
  if (signal) kill(child.pid, signal);
  // Read to the end before closing: closing a terminal would hang it up.
  WaitForError(child, std::string(1, '\0'));
  child.err = -1;
  const int status = WaitStatus(child.pid);
  child.pid = -1;
  return status;
}

bool WaitUntilStopped(const HostChild& child) {
  siginfo_t info = {};
  // WEXITED lets a child that dies instead of stopping end the wait, and WNOWAIT leaves its exit
  // status for FinishHost to collect.
  while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  if (info.si_code != CLD_STOPPED) return false;
  // Take the stop's notice, so that the exit is what the next wait finds.
  return waitid(P_PID, static_cast<id_t>(child.pid), &info, WSTOPPED) == 0;
}

bool HostRunning(const HostChild& child) {
  siginfo_t info = {};
  // With WNOHANG, waitid succeeds and leaves si_pid at 0 while there is no exit to report. WNOWAIT
  // keeps a finished child available for the later wait.
  return waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

}  // namespace tolvik_test
