// `tolvik-host serve` run as a child process for tests and benchmarks, with
// the address and the key that it printed, and a small HTTP client that
// speaks to it as the page does (the key header, the served origin).
// Stop sends a signal (SIGTERM) and waits. Use from one thread.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace tolvik_test {

struct Answer {
  int status = 0;  // 0: no answer at all
  std::string body;
  nlohmann::json json;  // the body parsed; discarded when it is not JSON
};

class ServeProcess {
 public:
  // Starts host_path serve --port 0 DIR (no DIR when dir is empty) with
  // extra arguments, and env (NAME=VALUE entries, fault_preload.h) added to
  // its environment; false when it printed no address.
  bool Start(const std::string& hostPath, const std::string& dir, const std::vector<std::string>& extra = {},
             const std::vector<std::string>& env = {});
  ~ServeProcess();

  // Exit status after signal (128 + signal when killed by one).
  int Stop(int signal = SIGTERM);

  pid_t pid() const { return pid_; }
  const std::string& origin() const { return origin_; }
  int port() const;
  const std::string& key() const { return key_; }
  const std::string& url() const { return url_; }
  const std::string& printed() const { return printed_; }

  Answer Get(const std::string& path, const httplib::Headers& headers = {});
  Answer Post(const std::string& path, const std::string& body, const httplib::Headers& headers = {});
  // The headers that the page sends.
  httplib::Headers PageHeaders() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string origin_, key_, url_, printed_;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace tolvik_test
