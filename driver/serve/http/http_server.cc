/*
 * Accepts connections, passes their requests to the handler and runs the clock that closes late
 * ones. Listen comes first; the thread that then calls Run becomes the I/O thread, which alone
 * touches the connection list, the acceptor and the timers. Handlers run on a thread pool, or on
 * the I/O thread if so configured. Other threads reach the I/O thread only by posting to the
 * context in the gate, under its mutex. Stop posts BeginStop, after which ticks wind the
 * connections down until the last has closed and the context stops.
 */
#include "http_server.h"

#include <algorithm>
#include <condition_variable>
#include <optional>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http_connection.h"

namespace tolvik_http {
namespace {

using boost::asio::ip::tcp;
using detail::Clock;
using detail::Connection;

// How often deadlines are looked at; while stopping, more often.
constexpr std::chrono::milliseconds kTick{100};
constexpr std::chrono::milliseconds kStoppingTick{25};
// A failed accept (no descriptor left, say) is tried again after this.
constexpr std::chrono::milliseconds kAcceptRetry{50};

HttpResponse PlainRefusal(int status, const std::string& message) {
  HttpResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
  response.body = message + "\n";
  return response;
}

}  // namespace

namespace detail {
// The state that an HttpTimer shares with its pending wait. cancelled may be set from any thread,
// while timer is left to work posted to the I/O thread.
struct TimerState {
  explicit TimerState(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
  const std::shared_ptr<Gate> gate;
  std::atomic<bool> cancelled{false};
  std::optional<boost::asio::steady_timer> timer;  // on the I/O thread only
};
}  // namespace detail

void HttpTimer::Cancel() const {
  // Only the first Cancel goes on; an empty HttpTimer has nothing to cancel.
  if (!state_ || state_->cancelled.exchange(true)) return;
  // Held across the check and the post, so that Shut cannot clear io between them.
  std::lock_guard<std::mutex> lock(state_->gate->mutex);
  if (!state_->gate->io) return;
  boost::asio::post(*state_->gate->io, [state = state_] {
    // Still empty if the work posted by After saw the cancellation first and never armed the
    // timer.
    if (state->timer) state->timer->cancel();
  });
}

void HttpResponder::Send(HttpResponse response) const { handle_->exchange().Send(std::move(response)); }

bool HttpResponder::Sent() const { return handle_->exchange().answered.load(); }

class HttpServer::Impl final : public detail::ConnectionOwner {
 public:
  // pool_ is sized from config_, not from the parameter, which has been moved from by then;
  // config_ must therefore stay declared before pool_. At least one thread is made, even for a
  // setting of 0.
  Impl(HttpServerConfig config, HttpHandler handler)
      : config_(std::move(config)),
        handler_(std::move(handler)),
        gate_(std::make_shared<detail::Gate>()),
        pool_(static_cast<size_t>(std::max(1, config_.handlerThreads))) {
    gate_->io = &io_;
    gate_->refusal = config_.refusal ? config_.refusal : PlainRefusal;
  }

  // Waits for Run to return, so it must not be called from the I/O thread or from a handler: Run
  // could then never end. If Run was never called, the wait passes at once and Shut ends the pool
  // here.
  ~Impl() {
    Stop();
    {
      std::unique_lock<std::mutex> lock(runMutex_);
      runEnded_.wait(lock, [this] { return !running_; });
    }
    Shut();
  }

  bool Listen(std::string& error);
  int port() const { return port_; }
  void Run();
  void Stop();
  void Offload(std::function<void()> work);
  HttpTimer After(std::chrono::milliseconds delay, std::function<void()> work);

  const HttpLimits& limits() const override { return config_.limits; }
  const std::shared_ptr<detail::Gate>& gate() const override { return gate_; }
  bool stopping() const override { return stopping_.load(); }
  void Dispatch(HttpRequest request, HttpResponder responder) override;
  void Closed(Connection& connection) override;

 private:
  void Accept();
  void OnAccept(const boost::system::error_code& ec, tcp::socket socket);
  void CloseLeastProgress();
  void ScheduleTick();
  void Tick();
  void BeginStop();
  void Call(const HttpRequest& request, HttpResponder& responder);
  // A copy, because closing a connection erases it from connections_ during the caller's loop; the
  // copied pointers also keep each connection alive until the loop is over.
  std::vector<std::shared_ptr<Connection>> Snapshot() const { return {connections_.begin(), connections_.end()}; }
  void Shut();  // no more answers from other threads; handlers finished
  bool RunSpinning();  // io_.run, looking for work a while before each sleep; false once stopped

  const HttpServerConfig config_;
  const HttpHandler handler_;
  // Declared before the acceptor, the timers and the connections, so that it is destroyed after
  // them: their sockets and timers need it.
  boost::asio::io_context io_{1};
  std::shared_ptr<detail::Gate> gate_;
  tcp::acceptor acceptor_{io_};
  boost::asio::steady_timer tick_{io_};
  boost::asio::steady_timer acceptRetry_{io_};
  boost::asio::thread_pool pool_;
  // A list, so that the iterator each connection stores in registered stays valid while others
  // come and go.
  std::list<std::shared_ptr<Connection>> connections_;
  int port_ = 0;
  // True while an async_accept is outstanding; there is at most one.
  bool accepting_ = false;
  std::atomic<bool> stopping_{false};
  // Set by BeginStop; it means nothing until stopping_ is true.
  Clock::time_point stopAt_;
  std::mutex runMutex_;
  std::condition_variable runEnded_;
  bool running_ = false;
};

bool HttpServer::Impl::Listen(std::string& error) {
  const std::string where = "cannot listen on " + config_.bind + " port " + std::to_string(config_.port);
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(config_.bind, ec);
  if (ec) {
    error = "cannot listen on " + config_.bind + ": not an IP address";
    return false;
  }
  const tcp::endpoint endpoint(address, static_cast<unsigned short>(config_.port));
  // Each later step runs only if ec is still clear, so the first failure is the one reported.
  acceptor_.open(endpoint.protocol(), ec);
  // A restart binds at once despite connections of the last run in
  // TIME_WAIT; without SO_REUSEPORT a port that a server listens on stays its.
  if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(config_.backlog, ec);
  if (ec) {
    error = where + (ec == boost::asio::error::address_in_use ? ": the port is in use (another server listens on it)"
                     : ec == boost::asio::error::access_denied ? ": permission denied"
                                                               : ": " + ec.message());
    // This overwrites ec, so the message has to be built before it.
    acceptor_.close(ec);
    return false;
  }
  // Read back from the socket, as a configured port 0 lets the system choose one.
  port_ = acceptor_.local_endpoint(ec).port();
  return true;
}

void HttpServer::Impl::Run() {
  {
    std::lock_guard<std::mutex> lock(runMutex_);
    running_ = true;
  }
  Accept();
  ScheduleTick();
  for (;;) {
    // An exception thrown by a completion handler leaves run without stopping the context, so the
    // loop can simply enter it again.
    try {
      if (config_.spin.count() == 0) {
        io_.run();
        break;
      }
      if (!RunSpinning()) break;
    } catch (const std::exception&) {
      // A step that failed has closed its connection; the rest go on.
    }
  }
  Shut();
  std::lock_guard<std::mutex> lock(runMutex_);
  running_ = false;
  // Notified under the lock, so that the destructor cannot wake and destroy runEnded_ during this
  // call.
  runEnded_.notify_all();
}

// Polls without sleeping until a whole spin has passed with nothing to do, then blocks in run_one.
// With a spin of 50 µs and the last work at 0, it polls until 50 µs and then sleeps; the work that
// wakes it opens a new window of 50 µs.
bool HttpServer::Impl::RunSpinning() {
  Clock::time_point until = Clock::now() + config_.spin;
  while (!io_.stopped()) {
    if (io_.poll() > 0) {
      until = Clock::now() + config_.spin;
    } else if (Clock::now() >= until) {
      if (io_.run_one() == 0) break;  // asleep until the next piece of work
      until = Clock::now() + config_.spin;
    }
  }
  return false;
}

// The order matters: io is cleared first, so that handlers still finishing post nothing more to a
// context that no longer runs. The mutex is released before the join, since a pool thread inside
// Cancel, After or Stop needs it to finish. Both Run and the destructor come here.
void HttpServer::Impl::Shut() {
  {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->io = nullptr;
  }
  pool_.join();
}

// Does nothing once Run has ended. Called before Run, it leaves BeginStop queued, and Run carries
// it out when it starts.
void HttpServer::Impl::Stop() {
  std::lock_guard<std::mutex> lock(gate_->mutex);
  if (gate_->io) boost::asio::post(*gate_->io, [this] { BeginStop(); });
}

void HttpServer::Impl::Accept() {
  // OnAccept, the retry timer and each tick may all ask for an accept; accepting_ keeps that to
  // one at a time.
  if (accepting_ || stopping_ || !acceptor_.is_open()) return;
  try {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
      OnAccept(ec, std::move(socket));
    });
    // Set only after the start succeeded, so that a throw leaves the flag clear for the next try.
    // The completion cannot run before this, as it is never called from inside async_accept.
    accepting_ = true;
  } catch (const std::exception&) {
    // Tried again at the next tick.
  }
}

void HttpServer::Impl::OnAccept(const boost::system::error_code& ec, tcp::socket socket) {
  accepting_ = false;
  if (stopping_ || ec == boost::asio::error::operation_aborted) return;
  if (ec) {
    // Out of descriptors or memory for now: wait a little rather than spin.
    acceptRetry_.expires_after(kAcceptRetry);
    acceptRetry_.async_wait([this](const boost::system::error_code& wait) {
      if (!wait) Accept();
    });
    return;
  }
  try {
    if (connections_.size() >= config_.limits.maxConnections) CloseLeastProgress();
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);  // an answer goes out at once, not after the peer's ack
    auto connection = std::make_shared<Connection>(std::move(socket), *this);
    connections_.push_back(connection);
    // Must be set before Start, because Closed erases the connection through this iterator.
    connection->registered = std::prev(connections_.end());
    connection->Start();
  } catch (const std::exception&) {
    // The socket closes with its object.
  }
  Accept();
}

// Compares rank, then bytes received, then the start of the request, where the earlier goes. Of
// connections with (rank, progress) of (1, 0), (0, 500) and (0, 20), the last is closed: rank 0
// comes before 1, and 20 is less than 500. On a full tie the first in the list goes.
void HttpServer::Impl::CloseLeastProgress() {
  std::shared_ptr<Connection> least;
  for (const std::shared_ptr<Connection>& c : connections_) {
    if (!least || std::make_tuple(c->Rank(), c->progress(), c->requestStart()) <
                      std::make_tuple(least->Rank(), least->progress(), least->requestStart()))
      least = c;
  }
  if (least) least->Close();
}

void HttpServer::Impl::Closed(Connection& connection) {
  // Kept until this call returns, as the connection's Close still runs.
  std::shared_ptr<Connection> keep = std::move(*connection.registered);
  connections_.erase(connection.registered);
  // The last connection to close ends Run; otherwise the next tick would find the list empty and
  // do it.
  if (stopping_ && connections_.empty()) {
    tick_.cancel();
    acceptRetry_.cancel();
    io_.stop();
  }
}

void HttpServer::Impl::Dispatch(HttpRequest request, HttpResponder responder) {
  // On this path the handler holds up the I/O thread, so until it returns no other connection is
  // served and no deadline is checked.
  if (config_.handlerOnIoThread) return Call(request, responder);
  boost::asio::post(pool_, [this, request = std::move(request), responder = std::move(responder)]() mutable {
    Call(request, responder);
  });
}

// Shares its threads with the handlers: with two threads, two long pieces of work hold back every
// request waiting for the pool.
void HttpServer::Impl::Offload(std::function<void()> work) {
  boost::asio::post(pool_, [work = std::move(work)] {
    try {
      work();
    } catch (const std::exception&) {
      // The work's own to report; the thread goes on.
    }
  });
}

// Turns a handler's exception into a 500, so that it does not escape into the pool thread or the
// I/O loop.
void HttpServer::Impl::Call(const HttpRequest& request, HttpResponder& responder) {
  try {
    handler_(request, responder);
  } catch (const std::exception&) {
    try {
      responder.Send(gate_->refusal(500, "the server could not answer this request"));
    } catch (const std::exception&) {
      // Out of memory: the last responder's end tries once more.
    }
  }
}

// The delay counts from when the I/O thread takes up the posted step, not from the call. Work
// still pending when the server stops is dropped without being run. After Run has ended, the
// caller gets an empty timer.
HttpTimer HttpServer::Impl::After(std::chrono::milliseconds delay, std::function<void()> work) {
  auto state = std::make_shared<detail::TimerState>(gate_);
  std::lock_guard<std::mutex> lock(gate_->mutex);
  if (!gate_->io) return HttpTimer();
  boost::asio::post(*gate_->io, [this, state, delay, work = std::move(work)]() mutable {
    if (stopping_ || state->cancelled) return;
    state->timer.emplace(io_, delay);
    // The wait holds the state, and the state the timer, until the wait ends
    // (run, cancelled or dropped as the server ends).
    state->timer->async_wait([this, state, work = std::move(work)](const boost::system::error_code& ec) mutable {
      // cancelled is checked again because a wait that has already expired arrives without an
      // error even if Cancel came before this handler ran.
      if (!ec && !stopping_ && !state->cancelled) Offload(std::move(work));
    });
  });
  return HttpTimer(state);
}

// Setting a new expiry cancels a wait still pending, and a cancelled wait does not tick, so there
// is a single chain of ticks.
void HttpServer::Impl::ScheduleTick() {
  tick_.expires_after(stopping_ ? kStoppingTick : kTick);
  tick_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) Tick();
  });
}

void HttpServer::Impl::Tick() {
  const Clock::time_point now = Clock::now();
  for (const std::shared_ptr<Connection>& c : Snapshot()) c->Expire(now);
  if (stopping_) {
    // Both limits count from stopAt_ and are noticed at the next tick. With a grace of 2 s and a
    // deadline of 5 s, waiting requests are refused from 2 s on and whatever is left is closed
    // from 5 s on. Each step takes a new snapshot, as the one before may have closed connections.
    if (now >= stopAt_ + config_.limits.stopGrace)
      for (const std::shared_ptr<Connection>& c : Snapshot()) c->AnswerStopping();
    if (now >= stopAt_ + config_.limits.stopDeadline)
      for (const std::shared_ptr<Connection>& c : Snapshot()) c->Close();
    if (connections_.empty()) return io_.stop();
  }
  // Also the second chance for an accept that could not be started; while stopping it does
  // nothing.
  Accept();
  ScheduleTick();
}

void HttpServer::Impl::BeginStop() {
  // A repeated Stop must not move stopAt_, which would put off the deadlines.
  if (stopping_.exchange(true)) return;
  stopAt_ = Clock::now();
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  for (const std::shared_ptr<Connection>& c : Snapshot()) c->StopServing();
  if (connections_.empty()) return io_.stop();
  // Replaces the pending tick with one at the shorter stopping interval.
  tick_.cancel();
  ScheduleTick();
}

HttpServer::HttpServer(HttpServerConfig config, HttpHandler handler)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(handler))) {}
// Defined here, where Impl is complete, as unique_ptr needs that to delete it.
HttpServer::~HttpServer() = default;
bool HttpServer::Listen(std::string& error) { return impl_->Listen(error); }
int HttpServer::port() const { return impl_->port(); }
void HttpServer::Run() { impl_->Run(); }
void HttpServer::Stop() { impl_->Stop(); }
void HttpServer::Offload(std::function<void()> work) { impl_->Offload(std::move(work)); }
HttpTimer HttpServer::After(std::chrono::milliseconds delay, std::function<void()> work) {
  return impl_->After(delay, std::move(work));
}

}  // namespace tolvik_http
