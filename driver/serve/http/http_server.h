// An HTTP/1.1 server (Boost.Beast on Asio) that bounds what every connection
// holds, for the datasheet server to sit on.
//
// All sockets are served by one I/O thread (Run's caller), asynchronously, so
// a slow or idle connection holds memory within its bounds but never a
// thread. Each request is read whole (head and body, each within its limit
// and its deadline) before the handler sees it; the handler is called on one
// of handlerThreads threads (or on the I/O thread itself, which saves two
// thread switches per request, when it never blocks and hands blocking work
// to Offload) and answers through its HttpResponder, at once or later from
// any thread, so a long-poll holds no thread either. Requests on one
// connection (pipelined or not) are read and answered one after the other,
// in order.
//
// What a connection may hold: the request line and each header line
// maxLineBytes, maxHeaderLines header lines, maxHeadBytes of head, a body of
// maxBodyBytes (chunked or not), each checked while the bytes arrive; at the
// first excess the request is refused (414, 431, 413; 400 when malformed) and
// the connection closed, after dropping what else comes for at most half a
// second and maxBodyBytes (so that the refusal is not lost to a reset): no
// body is ever read as a request. At most maxConnections connections are open: a
// further one closes the open connection that has made the least progress
// (one lingering after a refusal first, then the one with the fewest bytes of
// its request, the oldest of those; one whose request is with the handler or
// whose answer is being written last). Whichever memory runs out, that
// connection is closed, never the process.
//
// Stop (any thread, any time, never blocking) closes the listening socket and
// every connection that is not waiting for an answer; requests with their
// handler have stopGrace to be answered, then get the refusal 503 "the server
// is stopping"; at stopDeadline every connection is closed. Run returns then,
// once every handler call has returned (handlers must not block for long).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "http_message.h"

namespace tolvik_http {

struct HttpLimits {
  size_t maxLineBytes = 8 * 1024;
  size_t maxHeaderLines = 100;
  size_t maxHeadBytes = 32 * 1024;
  size_t maxBodyBytes = 64 * 1024;
  size_t maxConnections = 128;
  std::chrono::milliseconds idleTimeout{std::chrono::seconds(5)};    // to a request's first byte
  std::chrono::milliseconds headTimeout{std::chrono::seconds(5)};    // the whole head, from its first byte
  std::chrono::milliseconds bodyTimeout{std::chrono::seconds(10)};   // the whole body, from the end of the head
  std::chrono::milliseconds writeTimeout{std::chrono::seconds(10)};  // the whole answer
  std::chrono::milliseconds stopGrace{200};
  std::chrono::milliseconds stopDeadline{700};
};

struct HttpServerConfig {
  std::string bind = "127.0.0.1";  // an address literal, IPv4 or IPv6
  int port = 0;                    // 0: a free one
  int backlog = 128;
  int handlerThreads = 4;          // at least 1: the handler's threads, and Offload's
  bool handlerOnIoThread = false;  // the handler then must never block
  // After each piece of work the I/O thread looks for the next one for this
  // long before it sleeps, saving the wake-up (tens of microseconds on a
  // virtual machine) when requests and answers follow each other closely;
  // zero sleeps at once.
  std::chrono::microseconds spin{0};
  HttpLimits limits;
  // The answer to a request that the layer refuses itself (status 400, 413,
  // 414, 431; 500 when a handler throws or drops its responder; 503 at stop),
  // with a sentence saying why. The default answers text/plain.
  std::function<HttpResponse(int status, const std::string& message)> refusal;
};

namespace detail {
struct Exchange;
class ResponderHandle;
struct TimerState;
}  // namespace detail

// Answers one request; copies share it. The first Send wins, later ones (and
// Sends after the connection closed or the server ended) do nothing. Thread-
// safe. When the last copy goes without a Send, the request gets a 500.
class HttpResponder {
 public:
  explicit HttpResponder(std::shared_ptr<detail::ResponderHandle> handle) : handle_(std::move(handle)) {}
  void Send(HttpResponse response) const;
  bool Sent() const;

 private:
  std::shared_ptr<detail::ResponderHandle> handle_;
};

using HttpHandler = std::function<void(const HttpRequest& request, HttpResponder responder)>;

// A timer of HttpServer::After. Cancel (any thread, any time; copies share
// it) drops the work unrun if it has not begun, and frees what the timer
// holds at once rather than when it would have run.
class HttpTimer {
 public:
  HttpTimer() = default;
  explicit HttpTimer(std::shared_ptr<detail::TimerState> state) : state_(std::move(state)) {}
  void Cancel() const;

 private:
  std::shared_ptr<detail::TimerState> state_;
};

class HttpServer {
 public:
  HttpServer(HttpServerConfig config, HttpHandler handler);
  ~HttpServer();  // stops and waits for Run to return
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listening socket (SO_REUSEADDR, never SO_REUSEPORT, so a port
  // that another server listens on is refused); false with a message naming
  // the address and the port.
  bool Listen(std::string& error);
  int port() const;

  // Serves on the calling thread until Stop; once only, after Listen.
  void Run();
  void Stop();
  // Runs work on one of the handler threads (any thread may call it; work
  // queued before Run returns runs before it returns).
  void Offload(std::function<void()> work);
  // Offloads work once delay has passed, unless the server stops or the
  // timer is cancelled first: the end of a long-poll that nothing answered.
  HttpTimer After(std::chrono::milliseconds delay, std::function<void()> work);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tolvik_http
