/*
 * Runs the server as a child whose standard output is a pipe, and talks to it over HTTP. Start
 * forks, then reads the pipe until the line with the address appears, and takes the origin, the
 * key and the client from it. Get and Post need that client, so they may be called only between a
 * successful Start and Stop. Stop signals the child, reaps it and keeps the rest of its output.
 */
#include "support/serve_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace tolvik_test {
namespace {

Answer From(const httplib::Result& result) {
  Answer a;
  if (!result) return a;
  a.status = result->status;
  a.body = result->body;
  // With exceptions turned off, a body that is not JSON yields a discarded value and the test can
  // still read status and body.
  a.json = nlohmann::json::parse(a.body, nullptr, false);
  return a;
}

}  // namespace

bool ServeProcess::Start(const std::string& hostPath, const std::string& dir, const std::vector<std::string>& extra,
                         const std::vector<std::string>& env) {
  printed_.clear();
  int out[2];
  if (pipe(out) != 0) return false;
  std::vector<std::string> args = {hostPath, "serve", "--port", "0"};
  if (!dir.empty()) args.push_back(dir);
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until execve.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;  // the added entries first: getenv takes the first match
  for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execve(argv[0], argv.data(), envp.data());
    // _exit skips the exit handlers and stream buffers copied from the parent, which must not run
    // twice.
    _exit(127);
  }
  // While the parent held this write end, its reads would never see the end of the output.
  close(out[1]);
  out_ = out[0];
  // Read what it prints until the address.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    size_t open = printed_.find("open ");
    // The line counts only once its line feed has arrived, since a read may end in the middle of
    // the key. "open ORIGIN/?key=K" gives the origin ORIGIN and the key K.
    size_t end = open == std::string::npos ? std::string::npos : printed_.find('\n', open);
    if (end != std::string::npos) {
      url_ = printed_.substr(open + 5, end - open - 5);
      origin_ = url_.substr(0, url_.find("/?key="));
      key_ = url_.substr(url_.find("key=") + 4);
      client_ = std::make_unique<httplib::Client>(origin_);
      client_->set_read_timeout(60, 0);
      client_->set_tcp_nodelay(true);
      return true;
    }
    pollfd p = {out_, POLLIN, 0};
    // The short poll lets the loop check its deadline even when the child prints nothing.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) break;
    printed_.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

ServeProcess::~ServeProcess() {
  if (pid_ > 0) Stop();
}

int ServeProcess::port() const { return std::atoi(origin_.substr(origin_.rfind(':') + 1).c_str()); }

int ServeProcess::Stop(int signal) {
  // A second Stop, or one without a child, returns -1 and sends no signal.
  if (pid_ <= 0) return -1;
  client_.reset();
  kill(pid_, signal);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // Output still in the pipe outlives the child, so printed_ also gets its last words.
  char buffer[512];
  ssize_t n;
  while ((n = read(out_, buffer, sizeof buffer)) > 0) printed_.append(buffer, static_cast<size_t>(n));
  close(out_);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

httplib::Headers ServeProcess::PageHeaders() const { return {{"X-Tolvik-Key", key_}, {"Origin", origin_}}; }

Answer ServeProcess::Get(const std::string& path, const httplib::Headers& headers) {
  return From(client_->Get(path.c_str(), headers));
}

Answer ServeProcess::Post(const std::string& path, const std::string& body, const httplib::Headers& headers) {
  return From(client_->Post(path.c_str(), headers, body, "application/json"));
}

}  // namespace tolvik_test
