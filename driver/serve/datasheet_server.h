// The datasheet server of `tolvik-host serve`: the page and its JSON API over
// HTTP, on the stream files of one folder. It sits on the HTTP layer of
// serve/http/ (http_server.h), which bounds what every connection holds and
// serves every socket asynchronously on one I/O thread: the checks below, the
// routing, the box answers and the long-polls run there, holding no thread
// while they wait; stream files and the store are read on the layer's worker
// threads; each edit runs on a thread of its own (edit_jobs.h).
//
// Every request must name the served address in its Host header (against DNS
// rebinding; bound to every address, "0.0.0.0" or "::", any address literal
// with the port) and carry the per-run secret: the page's address holds it as
// "?key=", the API takes it in the header X-Tolvik-Key. Every request that
// changes something must also come from the origin that its Host names (its
// Origin header). A refused request gets a 4xx answer with a JSON object
// {"error": "..."} and changes nothing.
//
// The server owns its edits, the folder and the settings, and borrows the
// loaded module and the host settings, which must outlive it. Each edit holds
// its stream's file lock (the only lock of a stream), so that edits of one
// stream from the page, another tab, the command line or another server
// follow one another.
//
// Bind, then Run on one thread; Stop may be called from any thread, at any
// time: it answers every waiting box as the host answers with no handler,
// makes edits still waiting for their lock give up, and ends the HTTP layer,
// whose long-polls get their edits' outcomes first. Run returns once every
// edit has ended, well within a second of Stop whatever the clients do.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "edit/hook_module.h"
#include "edit/host_context.h"
#include "edit/status.h"
#include "http_router.h"
#include "http_server.h"
#include "serve/edit_jobs.h"
#include "serve/served_edit.h"
#include "serve/served_folder.h"
#include "serve/stream_feed.h"
#include "serve/stream_listing.h"

namespace tolvik_host {

struct ServeConfig {
  std::string bind = "127.0.0.1";
  int port = 8517;  // 0: a free port
  std::string secret;
  int workers = 4;  // threads that read stream files and the store
  JobSettings jobs;
  std::chrono::milliseconds lockWait{std::chrono::seconds(5)};
  tolvik_http::HttpLimits limits;  // the HTTP layer's bounds and deadlines
};

class DatasheetServer {
 public:
  DatasheetServer(ServedFolder folder, const HookModule& module, const HostSettings& settings, ServeConfig config);
  ~DatasheetServer();
  DatasheetServer(const DatasheetServer&) = delete;
  DatasheetServer& operator=(const DatasheetServer&) = delete;

  // Listens; a port in use is refused naming the address and the port.
  Status Bind();
  int port() const { return port_; }
  // "http://127.0.0.1:8517", the origin that requests must name.
  std::string Origin() const;
  // The address to open, with the secret.
  std::string PageUrl() const;

  // Serves until Stop, then waits for the edits.
  void Run();
  void Stop();

  // The edits that the stop made give up unsaved, each said in a sentence.
  std::vector<std::string> Abandoned();

 private:
  void Handle(const tolvik_http::HttpRequest& request, tolvik_http::HttpResponder responder);
  void Routes();
  // The change feed of the page.
  void FeedRoutes();
  // The routes on whole streams: history, undo, new, copy, rename, export
  // and paste.
  void StreamRoutes();

  ServedFolder folder_;
  StreamListing listing_{folder_};
  const HookModule& module_;
  const HostSettings& settings_;
  ServeConfig config_;
  std::unique_ptr<tolvik_http::HttpServer> http_;
  EditJobs jobs_;
  StreamFeed feed_;
  tolvik_http::HttpRouter router_;
  int port_ = 0;
  std::string hostPort_;         // as the origin shows it
  std::set<std::string> hosts_;  // Host headers accepted
  bool wildcard_ = false;        // bound to every address: any address literal is accepted too
  std::string portText_;
  std::mutex abandonedMutex_;
  std::vector<std::string> abandoned_;
};

}  // namespace tolvik_host
