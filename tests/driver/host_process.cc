/*
 * Starts the host program as a child, feeds it, collects what it writes and returns that text with
 * its exit status. The pipe runner keeps output and error output apart; the terminal runner
 * receives both on one descriptor and answers prompts as they appear. Both read to the end before
 * they wait for the child, since a child blocked on a full pipe would never exit.
 */
#include "host_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tolvik_test {
namespace {

// The pointers borrow from args, which must stay alive and unchanged until execv; the closing null
// is how execv finds the end.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TOLVIK_HOST_PATH));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int WaitStatus(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

HostRun RunHost(const std::vector<std::string>& args, const HostRunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) std::abort();
  std::vector<char*> argv = Argv(args);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its own copy of in[1] too, or its standard input would never reach end
    // of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The user id goes last, because without root the group calls would fail.
    if (options.asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(kCannotDropRoot);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Were out[1] or err[1] left open here, the reads below would never see end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty()) {
    ssize_t ignored = write(in[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  close(in[1]);

  HostRun run;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  run.status = WaitStatus(pid);
  return run;
}

HostRun RunHostOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& answers) {
  std::vector<char*> argv = Argv(args);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) std::abort();
  if (pid == 0) {
    execv(argv[0], argv.data());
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
    // Searching the collected text finds a prompt split over two reads, and searchFrom keeps one
    // from being answered twice.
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

}  // namespace tolvik_test
