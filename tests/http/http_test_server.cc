// A small server on the HTTP layer (driver/serve/http) for its process
// tests: routes that answer at once, later from another thread (/later, by
// the layer's timer), or only when the server stops (/wait, by the thread that
// takes the signal). With --on-io-thread yes the handler runs on the I/O
// thread and hands every route but /hello to Offload. Prints "listening on port N" on standard error; SIGTERM,
// SIGINT or SIGHUP stop it (exit 0); a port it cannot listen on exits 2 with
// the layer's message.
//
//   http_test_server [--port N] [--max-connections C] [--idle-ms T]
//                    [--head-ms T] [--body-ms T] [--write-ms T] [--on-io-thread yes]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_router.h"
#include "http_server.h"

namespace {

using namespace tolvik_http;

HttpResponse Text(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain"}};
  response.body = std::move(body);
  return response;
}

// Requests answered only when the server stops (the long-polls woken by the
// application), or never (left to the layer's own answer).
struct Parked {
  std::mutex mutex;
  std::vector<HttpResponder> woken, never;
};

std::chrono::milliseconds Ms(const char* text) { return std::chrono::milliseconds(std::atol(text)); }

}  // namespace

int main(int argc, char** argv) {
  HttpServerConfig config;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--port") config.port = std::atoi(value);
    else if (option == "--max-connections") config.limits.maxConnections = std::strtoul(value, nullptr, 10);
    else if (option == "--idle-ms") config.limits.idleTimeout = Ms(value);
    else if (option == "--head-ms") config.limits.headTimeout = Ms(value);
    else if (option == "--body-ms") config.limits.bodyTimeout = Ms(value);
    else if (option == "--write-ms") config.limits.writeTimeout = Ms(value);
    else if (option == "--on-io-thread") config.handlerOnIoThread = std::string(value) == "yes";
    else {
      std::fprintf(stderr, "http_test_server: unknown option %s\n", option.c_str());
      return 2;
    }
  }

  // Signals go to the thread that waits for them, none to the others.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, s);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Parked parked;
  HttpServer* serving = nullptr;
  HttpRouter router;
  router.Add("GET", "/hello", [](const HttpRequest&, const auto&, HttpResponder r) { r.Send(Text(200, "hello")); });
  router.Add("GET", "/echo", [](const HttpRequest& q, const auto&, HttpResponder r) {
    r.Send(Text(200, "target " + q.target));
  });
  router.Add("POST", "/echo", [](const HttpRequest& q, const auto&, HttpResponder r) {
    r.Send(Text(200, "body " + std::to_string(q.body.size())));
  });
  // Refused before its body is looked at, as a request without the key is.
  router.Add("POST", "/refuse", [](const HttpRequest&, const auto&, HttpResponder r) { r.Send(Text(401, "refused")); });
  router.Add("GET", "/smuggled", [](const HttpRequest&, const auto&, HttpResponder r) {
    r.Send(Text(200, "smuggled"));
  });
  router.Add("GET", "/later", [&serving](const HttpRequest& q, const auto&, HttpResponder r) {
    serving->After(Ms(std::string(q.Param("ms")).c_str()),
                   [r, target = q.target] { r.Send(Text(200, "later " + target)); });
  });
  router.Add("GET", "/wait", [&parked](const HttpRequest&, const auto&, HttpResponder r) {
    std::lock_guard<std::mutex> lock(parked.mutex);
    parked.woken.push_back(std::move(r));
  });
  router.Add("GET", "/forever", [&parked](const HttpRequest&, const auto&, HttpResponder r) {
    std::lock_guard<std::mutex> lock(parked.mutex);
    parked.never.push_back(std::move(r));
  });
  router.Add("GET", "/big", [](const HttpRequest& q, const auto&, HttpResponder r) {
    r.Send(Text(200, std::string(std::strtoul(std::string(q.Param("mb")).c_str(), nullptr, 10) << 20, 'x')));
  });
  // Under a memory limit the allocation fails, and the handler with it.
  router.Add("GET", "/allocate", [](const HttpRequest&, const auto&, HttpResponder r) {
    const size_t size = size_t(4) << 30;
    std::unique_ptr<char[]> block(new char[size]);
    static_cast<volatile char*>(block.get())[size - 1] = 1;  // a block that is used: its allocation stays
    r.Send(Text(200, "allocated"));
  });

  const auto route = [&router](const HttpRequest& request, const HttpResponder& responder) {
    if (!router.Dispatch(request, responder)) responder.Send(Text(404, "no such route"));
  };
  HttpServer server(config, [&](const HttpRequest& request, HttpResponder responder) {
    if (!config.handlerOnIoThread || request.path == "/hello") return route(request, responder);
    serving->Offload([&route, request, responder] { route(request, responder); });
  });
  serving = &server;
  std::string error;
  if (!server.Listen(error)) {
    std::fprintf(stderr, "http_test_server: %s\n", error.c_str());
    return 2;
  }
  std::fprintf(stderr, "listening on port %d\n", server.port());

  std::thread signals([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.Stop();
    // The application wakes its long-polls itself, within the layer's grace.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard<std::mutex> lock(parked.mutex);
    for (HttpResponder& r : parked.woken) r.Send(Text(200, "woken"));
  });
  server.Run();
  signals.join();
  return 0;
}
