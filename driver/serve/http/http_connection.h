// One client connection of HttpServer, and the exchange through which a
// handler's answer reaches it. Internal to the HTTP layer.
//
// A Connection lives on the I/O thread alone: it reads one request at a time
// (head, then body, each within its limits and deadline), hands it to its
// owner, waits for the answer, writes it, and goes on with the next request
// already buffered or still to come. Its owner keeps it in its list until it
// closes, and calls Expire from its clock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "head_scanner.h"
#include "http_server.h"

namespace tolvik_http::detail {

using Clock = std::chrono::steady_clock;
using Refusal = std::function<HttpResponse(int status, const std::string& message)>;

// What answers from other threads go through: the I/O thread's context while
// it runs (null once Run has ended), under its mutex.
struct Gate {
  std::mutex mutex;
  boost::asio::io_context* io = nullptr;
  Refusal refusal;  // set once, before any request
};

class Connection;

// One request waiting for its answer. answered is set by whoever answers
// first: the handler through its responder, or the server as it stops.
struct Exchange {
  Exchange(std::shared_ptr<Gate> g, std::weak_ptr<Connection> c, uint64_t s)
      : gate(std::move(g)), connection(std::move(c)), serial(s) {}
  void Send(HttpResponse response);

  std::atomic<bool> answered{false};
  const std::shared_ptr<Gate> gate;
  const std::weak_ptr<Connection> connection;
  const uint64_t serial;
};

// Shared by the copies of one HttpResponder: the last of them to go answers
// a request that none of them answered.
class ResponderHandle {
 public:
  explicit ResponderHandle(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
  ~ResponderHandle();
  Exchange& exchange() { return *exchange_; }

 private:
  std::shared_ptr<Exchange> exchange_;
};

class ConnectionOwner {
 public:
  virtual const HttpLimits& limits() const = 0;
  virtual const std::shared_ptr<Gate>& gate() const = 0;
  virtual bool stopping() const = 0;
  virtual void Dispatch(HttpRequest request, HttpResponder responder) = 0;
  // The connection has closed: drop it (it may then be destroyed).
  virtual void Closed(Connection& connection) = 0;

 protected:
  ~ConnectionOwner() = default;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  enum class State { kIdle, kHead, kBody, kContinue, kWaiting, kWriting, kLinger, kClosed };

  Connection(boost::asio::ip::tcp::socket socket, ConnectionOwner& owner);
  void Start();
  // The handler's answer to request serial (stale answers are ignored).
  void Answer(uint64_t serial, HttpResponse response);
  // Closes the connection when its deadline has passed.
  void Expire(Clock::time_point now);
  // The server stops: close unless a request waits for its answer or an
  // answer is being written (which then closes the connection).
  void StopServing();
  // The server stops and the grace is over: a request still waiting gets the
  // refusal 503.
  void AnswerStopping();
  void Close() noexcept;

  // For the choice of the connection to close at the cap: lower goes first.
  int Rank() const;
  size_t progress() const { return progress_; }
  Clock::time_point requestStart() const { return requestStart_; }

  std::list<std::shared_ptr<Connection>>::iterator registered;  // the owner's

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  void Advance();  // goes as far as the buffered bytes allow, then reads
  bool StartRequest();
  bool ReadHead();
  bool ReadBody();
  bool CheckHead();  // false once refused
  void Dispatch();
  void Read();
  void OnRead(const boost::system::error_code& ec, size_t n);
  void Refuse(int status, const std::string& message);
  void Write(HttpResponse response);
  void WriteBytes(State writing);
  void OnWritten(const boost::system::error_code& ec);
  void Linger();
  void NextRequest();
  std::string_view Buffered() const;

  boost::asio::ip::tcp::socket socket_;
  ConnectionOwner& owner_;
  const HttpLimits& limits_;
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  std::optional<HeadScanner> scanner_;
  std::shared_ptr<Exchange> exchange_;
  std::string out_;
  State state_ = State::kIdle;
  Clock::time_point deadline_;
  Clock::time_point requestStart_;
  size_t progress_ = 0;  // bytes of the current request received
  size_t lingered_ = 0;
  uint64_t serial_ = 0;
  int version_ = 11;
  bool headRequest_ = false;
  bool keepAlive_ = true;
  bool closeAfterWrite_ = false;
  bool reading_ = false;
};

}  // namespace tolvik_http::detail
