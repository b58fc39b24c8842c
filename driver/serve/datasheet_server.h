// The datasheet server of `tolvik-host serve`: the page and its JSON API over
// HTTP (cpp-httplib), on the stream files of one folder.
//
// Every request must name the served address in its Host header (against DNS
// rebinding; bound to every address, "0.0.0.0" or "::", any address literal
// with the port) and carry the per-run secret: the page's address holds it as
// "?key=", the API takes it in the header X-Tolvik-Key. Every request that
// changes something must also come from the origin that its Host names (its
// Origin header). Request bodies are bounded. A refused request gets a 4xx answer
// with a JSON object {"error": "..."} and changes nothing.
//
// Edits run as EditJobs; the server owns them, the folder and the settings,
// and borrows the loaded module and the host settings, which must outlive it.
// Each edit holds its stream's file lock (the only lock of a stream), so that
// edits of one stream from the page, another tab, the command line or another
// server follow one another.
// Bind, then Run on one thread; Stop may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "edit/hook_module.h"
#include "edit/host_context.h"
#include "edit/status.h"
#include "serve/edit_jobs.h"
#include "serve/served_edit.h"
#include "serve/served_folder.h"

namespace httplib {
class Server;
}

namespace tolvik_host {

struct ServeConfig {
  std::string bind = "127.0.0.1";
  int port = 8517;  // 0: a free port
  std::string secret;
  int workers = 16;  // HTTP worker threads
  JobSettings jobs;
  std::chrono::milliseconds lockWait{std::chrono::seconds(5)};
  size_t maxBodyBytes = 64 * 1024;
};

class DatasheetServer {
 public:
  DatasheetServer(ServedFolder folder, const HookModule& module, const HostSettings& settings, ServeConfig config);
  ~DatasheetServer();
  DatasheetServer(const DatasheetServer&) = delete;
  DatasheetServer& operator=(const DatasheetServer&) = delete;

  Status Bind();
  int port() const { return port_; }
  // "http://127.0.0.1:8517", the origin that requests must name.
  std::string Origin() const;
  // The address to open, with the secret.
  std::string PageUrl() const;

  // Serves until Stop; then answers every waiting box and waits for the edits.
  void Run();
  // Ends Run's listening; returns once it has.
  void Stop();

 private:
  void Routes();

  ServedFolder folder_;
  const HookModule& module_;
  const HostSettings& settings_;
  ServeConfig config_;
  EditJobs jobs_;
  std::unique_ptr<httplib::Server> http_;
  int port_ = 0;
  std::string hostPort_;             // as the origin shows it
  std::set<std::string> hosts_;      // Host headers accepted
  bool wildcard_ = false;            // bound to every address: any address literal is accepted too
  std::string portText_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listened_{false};
};

}  // namespace tolvik_host
