// The datasheet server's own cost. The streams live on a memory file system
// (/dev/shm) so that the sync of each save does not hide it.
//
// BM_EditInProcess is the floor: the host's edit path called directly (load,
// the person's edit, the hook, save) on the sample stream. BM_EditOverHttp
// makes the same edit through the server on loopback, as the page does (the
// key, the origin, the version it shows), with one keep-alive connection of
// a minimal client.
// Both alternate LIQUID MASS FLOW between two values, so that every edit
// makes LiqMassFlowUpdate rewrite the total, and both check after the loop
// that the file holds what the last edit made.
//
// BM_ServerMemory runs `tolvik-host serve` as a process and reads its
// resident memory after 100 edits and after 10,000.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "edit/edit_path.h"
#include "edit/host_context.h"
#include "http_server.h"
#include "serve/datasheet_server.h"
#include "support/serve_process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kFlows[2] = {"100", "250"};

// A fresh folder on /dev/shm with a copy of the sample stream; removed at exit.
class ShmFolder {
 public:
  ShmFolder() {
    char pattern[] = "/dev/shm/tolvik-serve-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    dir_ = pattern;
    fs::copy_file(TOLVIK_SAMPLE_STREAM, dir_ + "/s.json");
  }
  ~ShmFolder() { fs::remove_all(dir_); }
  const std::string& dir() const { return dir_; }
  std::string stream() const { return dir_ + "/s.json"; }

 private:
  std::string dir_;
};

// A keep-alive HTTP/1.1 client on one socket that does no more than the
// benchmark needs (send a request, read the answer by its Content-Length),
// so that the client's own work stays out of the server's figure.
class RawClient {
 public:
  explicit RawClient(int port) : port_(port) { Connect(); }
  ~RawClient() { close(fd_); }

  // The status, and the body in body. The server closes a connection after
  // a number of requests; then the request goes again on a new one.
  int Exchange(const std::string& request, std::string& body) {
    int status = ExchangeOnce(request, body);
    if (status == 0) {
      close(fd_);
      Connect();
      status = ExchangeOnce(request, body);
    }
    return status;
  }

 private:
  void Connect() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }

  int ExchangeOnce(const std::string& request, std::string& body) {
    if (!ok_ || write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 0;
    std::string in;
    char buffer[16384];
    size_t headerEnd = std::string::npos, length = 0;
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return 0;
      in.append(buffer, static_cast<size_t>(n));
      if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
        size_t at = in.find("Content-Length: ");
        if (at == std::string::npos || at > headerEnd) return 0;
        length = std::stoul(in.substr(at + 16));
      }
      if (headerEnd != std::string::npos && in.size() >= headerEnd + 4 + length) break;
    }
    body = in.substr(headerEnd + 4, length);
    return std::stoi(in.substr(9, 3));
  }

  int port_;
  int fd_ = -1;
  bool ok_ = false;
};

// The total that the last edit left, as the file holds it.
std::string SavedTotal(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const json stream = json::parse(text.str());
  for (const json& slot : stream["slots"])
    if (slot["name"] == "TOTAL MASS FLOW") return slot["value"];
  return "";
}

bool LastEditSaved(const std::string& path, int64_t edits) {
  const std::string flow = kFlows[(edits - 1) % 2];
  return SavedTotal(path) == flow + ".000000\nlb/h";
}

void BM_EditInProcess(benchmark::State& state) {
  ShmFolder folder;
  tolvik_host::HostSettings settings;
  tolvik_host::HookModule module;
  if (!tolvik_host::OpenModule(settings, module).ok()) return state.SkipWithError("no module");
  CGReportCore core = tolvik_host::MakeReportCore(settings);
  tolvik_host::CallbackAnswerer answerer([](const std::string&, unsigned) { return 0; });
  tolvik_host::EditContext context;
  context.module = &module;
  context.reportCore = &core;
  context.answerer = &answerer;
  int64_t n = 0;
  for (auto _ : state) {
    tolvik_host::EditOutcome outcome;
    tolvik_host::Status s = tolvik_host::RunEdit(
        context, tolvik_host::EditRequest::Set(folder.stream(), "LIQUID MASS FLOW", kFlows[n++ % 2]), outcome);
    if (!s.ok()) return state.SkipWithError(s.message().c_str());
  }
  if (!LastEditSaved(folder.stream(), n)) state.SkipWithError(("the last edit is not in the file: " + SavedTotal(folder.stream())).c_str());
}
BENCHMARK(BM_EditInProcess)->Unit(benchmark::kMicrosecond);

void BM_EditOverHttp(benchmark::State& state) {
  ShmFolder folder;
  tolvik_host::HostSettings settings;
  tolvik_host::HookModule module;
  if (!tolvik_host::OpenModule(settings, module).ok()) return state.SkipWithError("no module");
  tolvik_host::ServedFolder served;
  if (!tolvik_host::ServedFolder::Open(folder.dir(), served).ok()) return state.SkipWithError("no folder");
  tolvik_host::ServeConfig config;
  config.port = 0;
  config.secret = "bench-secret";
  tolvik_host::DatasheetServer server(served, module, settings, config);
  if (!server.Bind().ok()) return state.SkipWithError("cannot listen");
  std::thread serving([&server] { server.Run(); });

  RawClient client(server.port());
  const std::string host = server.Origin().substr(7);
  std::string body;
  if (client.Exchange("GET /api/streams/s.json HTTP/1.1\r\nHost: " + host + "\r\nX-Tolvik-Key: " + config.secret +
                          "\r\n\r\n",
                      body) != 200)
    state.SkipWithError("the stream cannot be read");
  std::string version = json::parse(body)["version"];
  int64_t n = 0;
  for (auto _ : state) {
    const std::string edit = json{{"slot", "LIQUID MASS FLOW"}, {"value", kFlows[n++ % 2]}, {"version", version}}.dump();
    const std::string request = "POST /api/streams/s.json/edit HTTP/1.1\r\nHost: " + host + "\r\nX-Tolvik-Key: " +
                                config.secret + "\r\nOrigin: " + server.Origin() +
                                "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(edit.size()) + "\r\n\r\n" + edit;
    if (int status = client.Exchange(request, body); status != 200) {
      state.SkipWithError(("the edit was refused: " + std::to_string(status) + " " + body.substr(0, 40)).c_str());
      break;
    }
    // The page takes the new version from the answer; so does this client.
    const size_t at = body.rfind("\"version\":\"");
    if (at == std::string::npos) {
      state.SkipWithError("the answer has no version");
      break;
    }
    version = body.substr(at + 11, 16);
  }
  server.Stop();
  serving.join();
  if (!LastEditSaved(folder.stream(), n)) state.SkipWithError(("the last edit is not in the file: " + SavedTotal(folder.stream())).c_str());
}
BENCHMARK(BM_EditOverHttp)->Unit(benchmark::kMicrosecond);

// For comparison: the HTTP layer's own round trip on loopback, a bare server
// on it answering a fixed JSON text of an edit outcome's size to the same
// client, from the I/O thread as the datasheet server answers its checks and
// set up as the datasheet server sets it up. It does no edit, so it is
// shown, not held to a goal.
void BM_HttpRoundTrip(benchmark::State& state) {
  tolvik_http::HttpServerConfig config;
  config.handlerOnIoThread = true;
  config.spin = std::chrono::microseconds(300);
  tolvik_http::HttpResponse answer;
  answer.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  answer.body = std::string(1500, ' ');
  tolvik_http::HttpServer http(config, [&answer](const tolvik_http::HttpRequest&, tolvik_http::HttpResponder r) {
    r.Send(answer);
  });
  std::string error;
  if (!http.Listen(error)) return state.SkipWithError(error.c_str());
  std::thread serving([&http] { http.Run(); });
  RawClient client(http.port());
  const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string body;
  for (auto _ : state)
    if (client.Exchange(request, body) != 200) {
      state.SkipWithError("no answer");
      break;
    }
  http.Stop();
  serving.join();
}
BENCHMARK(BM_HttpRoundTrip)->Unit(benchmark::kMicrosecond);

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void BM_ServerMemory(benchmark::State& state) {
  ShmFolder folder;
  for (auto _ : state) {
    tolvik_test::ServeProcess server;
    if (!server.Start(TOLVIK_HOST_PATH, folder.dir())) return state.SkipWithError("tolvik-host serve did not start");
    int64_t n = 0;
    auto edits = [&](int64_t until) {
      for (; n < until; ++n) {
        json body = {{"slot", "LIQUID MASS FLOW"}, {"value", kFlows[n % 2]}};
        if (server.Post("/api/streams/s.json/edit", body.dump(), server.PageHeaders()).status != 200) return false;
      }
      return true;
    };
    if (!edits(100)) return state.SkipWithError("an edit was refused");
    const long after100 = ResidentKiB(server.pid());
    if (!edits(10000)) return state.SkipWithError("an edit was refused");
    const long after10000 = ResidentKiB(server.pid());
    state.counters["rss_after_100_KiB"] = static_cast<double>(after100);
    state.counters["rss_after_10000_KiB"] = static_cast<double>(after10000);
    state.counters["growth_KiB"] = static_cast<double>(after10000 - after100);
    if (server.Stop() != 0) state.SkipWithError("the server did not end cleanly");
    if (!LastEditSaved(folder.stream(), n)) state.SkipWithError(("the last edit is not in the file: " + SavedTotal(folder.stream())).c_str());
  }
}
BENCHMARK(BM_ServerMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
