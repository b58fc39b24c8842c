/*
 * Carries one client's requests in turn: reads and checks a head, reads the body, hands the
 * request to the owner, writes the answer, then starts on the next request or closes. Advance runs
 * the reading states on what buffer_ holds until a step must wait; OnRead and OnWritten take up
 * the work again when the socket is done. An answer may come from another thread: Exchange::Send
 * posts it to the I/O context, where Answer accepts it only for the request still waiting.
 */
#include "http_connection.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>

namespace tolvik_http::detail {
namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

// Bytes asked of the socket at once; the buffer holds a head at most and two
// of these, so a chunk line or trailer that does not fit is an excess too.
constexpr size_t kReadBytes = 16 * 1024;
// After a refusal or a last answer: how long the rest of what the client
// sends is read and dropped, so that the answer is not lost to a reset.
constexpr std::chrono::milliseconds kLingerTime{500};

std::string KiB(size_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

// A CR or LF inside a field would end its line early and start another header. The explicit length
// 3 keeps the NUL in the set.
bool SafeField(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Serialize writes these itself from the body and the keep-alive choice; a handler's own copy is
// dropped, as it could contradict them.
bool LayerField(std::string_view name) {
  return EqualsIgnoringCase(name, "Content-Length") || EqualsIgnoringCase(name, "Transfer-Encoding") ||
         EqualsIgnoringCase(name, "Connection");
}

std::string Serialize(const HttpResponse& response, int version, bool headRequest, bool keepAlive) {
  const http::status status = http::int_to_status(static_cast<unsigned>(response.status));
  const std::string_view reason = status == http::status::unknown ? std::string_view("Unknown")
                                                                  : http::obsolete_reason(status);
  // A HEAD answer and a 304 still state the length of the body they leave out; a 1xx or 204 answer
  // states none.
  const bool bodyless = headRequest || response.status < 200 || response.status == 204 || response.status == 304;
  std::string out;
  out.reserve(256 + response.body.size());
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += reason;
  out += "\r\n";
  for (const auto& [name, value] : response.headers) {
    if (name.empty() || LayerField(name) || !SafeField(name) || !SafeField(value)) continue;
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (response.status >= 200 && response.status != 204) {
    out += "Content-Length: ";
    out += std::to_string(response.body.size());
    out += "\r\n";
  }
  if (!keepAlive)
    out += "Connection: close\r\n";
  else if (version == 10)
    out += "Connection: keep-alive\r\n";
  out += "\r\n";
  if (!bodyless) out += response.body;
  return out;
}

}  // namespace

void Exchange::Send(HttpResponse response) {
  // The first answer claims the exchange and later ones are dropped, whichever threads they come
  // from.
  if (answered.exchange(true)) return;
  std::lock_guard<std::mutex> lock(gate->mutex);
  if (!gate->io) return;
  boost::asio::post(*gate->io, [connection = connection, serial = serial, response = std::move(response)]() mutable {
    // The weak pointer lets a connection go while its request is still being worked on; the late
    // answer then goes nowhere.
    if (std::shared_ptr<Connection> c = connection.lock()) c->Answer(serial, std::move(response));
  });
}

// A handler that lets go of its last responder without answering yields a 500 here. Otherwise the
// client would wait on, since a waiting request has no deadline.
ResponderHandle::~ResponderHandle() {
  if (exchange_->answered.load()) return;
  try {
    exchange_->Send(exchange_->gate->refusal(500, "the server did not answer this request"));
  } catch (const std::exception&) {
    // Out of memory: the connection waits until the server closes it.
  }
}

Connection::Connection(tcp::socket socket, ConnectionOwner& owner)
    : socket_(std::move(socket)),
      owner_(owner),
      limits_(owner.limits()),
      buffer_(limits_.maxHeadBytes + 2 * kReadBytes) {}

void Connection::Start() {
  requestStart_ = Clock::now();
  deadline_ = requestStart_ + limits_.idleTimeout;
  Advance();
}

std::string_view Connection::Buffered() const {
  return {static_cast<const char*>(buffer_.data().data()), buffer_.size()};
}

// A step returns true when the next state can go on with the bytes at hand, and false once it has
// begun a read or write, passed the request on or closed. An exception in a step, such as a failed
// allocation, ends this connection alone.
void Connection::Advance() {
  try {
    for (;;) {
      bool more = false;
      switch (state_) {
        case State::kIdle: more = StartRequest(); break;
        case State::kHead: more = ReadHead(); break;
        case State::kBody: more = ReadBody(); break;
        default: return;
      }
      if (!more) return;
    }
  } catch (const std::exception&) {
    Close();
  }
}

bool Connection::StartRequest() {
  // Line ends between requests are no request.
  const std::string_view data = Buffered();
  // With nothing but line ends, find_first_not_of gives npos and min turns that into the whole
  // size; "\r\nGET" gives 2. Such bytes do not extend the idle deadline.
  const size_t blank = std::min(data.find_first_not_of("\r\n"), data.size());
  buffer_.consume(blank);
  if (buffer_.size() == 0) {
    Read();
    return false;
  }
  state_ = State::kHead;
  requestStart_ = Clock::now();
  deadline_ = requestStart_ + limits_.headTimeout;
  progress_ = 0;
  scanner_.emplace(HeadLimits{limits_.maxLineBytes, limits_.maxHeaderLines, limits_.maxHeadBytes});
  parser_.emplace();
  // Set above the scanner's own limit, so that the scanner decides which heads are too large and
  // with which message.
  parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeadBytes + 8));
  parser_->body_limit(limits_.maxBodyBytes);
  return true;
}

bool Connection::ReadHead() {
  const std::string_view data = Buffered();
  progress_ = data.size();
  // Nothing is consumed until the head is complete, because the scanner counts its offsets from
  // the request's first byte.
  switch (scanner_->Scan(data)) {
    case HeadScanner::Verdict::kMore: Read(); return false;
    case HeadScanner::Verdict::kRequestLineTooLong:
      Refuse(414, "the request line is longer than " + KiB(limits_.maxLineBytes));
      return false;
    case HeadScanner::Verdict::kHeaderLineTooLong:
      Refuse(431, "a header line is longer than " + KiB(limits_.maxLineBytes));
      return false;
    case HeadScanner::Verdict::kTooManyHeaderLines:
      Refuse(431, "the request has more than " + std::to_string(limits_.maxHeaderLines) + " header lines");
      return false;
    case HeadScanner::Verdict::kHeadTooLarge:
      Refuse(431, "the request head is larger than " + KiB(limits_.maxHeadBytes));
      return false;
    case HeadScanner::Verdict::kComplete: break;
  }
  // The head alone, so that it is checked before any of the body is read.
  boost::system::error_code ec;
  const size_t used = parser_->put(boost::asio::buffer(data.data(), scanner_->headBytes()), ec);
  // A Content-Length over the limit already fails here, before any of the body is read.
  if (ec == http::error::body_limit) {
    Refuse(413, "the request body is larger than " + KiB(limits_.maxBodyBytes));
    return false;
  }
  // 400 rather than 505: every refusal is a 4xx, as the datasheet promises.
  if (ec == http::error::bad_version) {
    Refuse(400, "only HTTP/1.0 and HTTP/1.1 are served");
    return false;
  }
  // The scanner takes a bare LF as a line end but the parser wants CRLF, so a head that the
  // scanner calls complete may still be broken or unfinished here.
  if (ec || !parser_->is_header_done()) {
    Refuse(400, "the request is malformed");
    return false;
  }
  buffer_.consume(used);
  progress_ = used;
  // Checked before the 100 Continue below, so that a client is not invited to send the body of a
  // refused request.
  if (!CheckHead()) return false;
  state_ = State::kBody;
  deadline_ = Clock::now() + limits_.bodyTimeout;
  // Lets one put run on through several body pieces instead of stopping after each.
  parser_->eager(true);
  const auto& request = parser_->get();
  if (!parser_->is_done() && version_ == 11 && EqualsIgnoringCase(request[http::field::expect], "100-continue")) {
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    WriteBytes(State::kContinue);
    return false;
  }
  return true;
}

bool Connection::CheckHead() {
  const auto& request = parser_->get();
  version_ = static_cast<int>(request.version());  // 10 or 11, as the parser takes no other
  const size_t hosts = request.count(http::field::host);
  // HTTP/1.0 knows requests without Host, so only 1.1 must have one; two would leave open which
  // counts.
  if (hosts > 1 || (version_ == 11 && hosts == 0)) {
    Refuse(400, "the request must have one Host header");
    return false;
  }
  // Only chunked is read as a body coding; anything else would leave a body
  // to be read as the next request.
  const size_t codings = request.count(http::field::transfer_encoding);
  // The value must be exactly "chunked": "gzip, chunked" also ends in chunked, but its body would
  // reach the handler still compressed.
  if (codings && (codings > 1 || version_ == 10 || !parser_->chunked() ||
                  !EqualsIgnoringCase(request[http::field::transfer_encoding], "chunked"))) {
    Refuse(400, "a request body may only be sent chunked or with Content-Length");
    return false;
  }
  // Kept in members because the parser is gone by the time the answer is written.
  headRequest_ = request.method() == http::verb::head;
  keepAlive_ = request.keep_alive();
  return true;
}

bool Connection::ReadBody() {
  // Bytes after the body stay in buffer_ and become the start of the next request.
  if (parser_->is_done()) {
    Dispatch();
    return false;
  }
  if (buffer_.size() > 0) {
    boost::system::error_code ec;
    const size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    progress_ += used;
    if (ec == http::error::body_limit) {
      Refuse(413, "the request body is larger than " + KiB(limits_.maxBodyBytes));
      return false;
    }
    // need_more only says that the piece at hand is incomplete, so it leads to another read.
    if (ec && ec != http::error::need_more) {
      Refuse(400, "the request is malformed");
      return false;
    }
    if (parser_->is_done() || used > 0) return true;
  }
  // Here the parser could use none of the bytes and the buffer has no room for more, so another
  // read could not help.
  if (buffer_.size() >= buffer_.max_size()) {
    Refuse(400, "a chunk line or trailer of the request body is too long");
    return false;
  }
  Read();
  return false;
}

void Connection::Dispatch() {
  auto message = parser_->release();
  parser_.reset();
  scanner_.reset();
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const size_t question = request.target.find('?');
  // Split at the first '?' before decoding, so that an encoded one stays in the path: "/a%3Fb?x=1"
  // has the query "x=1". Without a '?', npos makes substr take the whole target.
  request.path = PercentDecode(std::string_view(request.target).substr(0, question), false);
  if (question != std::string::npos) request.query = ParseQuery(std::string_view(request.target).substr(question + 1));
  request.version = version_;
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  request.body = std::move(message.body());

  state_ = State::kWaiting;
  // A long-poll may take as long as it needs; the client's time limits start again with the write.
  deadline_ = Clock::time_point::max();
  // The new serial tells this request's answer from a late one to an earlier request on the same
  // connection.
  exchange_ = std::make_shared<Exchange>(owner_.gate(), weak_from_this(), ++serial_);
  owner_.Dispatch(std::move(request), HttpResponder(std::make_shared<ResponderHandle>(exchange_)));
}

void Connection::Answer(uint64_t serial, HttpResponse response) {
  if (state_ != State::kWaiting || serial != serial_) return;
  exchange_.reset();
  try {
    Write(std::move(response));
  } catch (const std::exception&) {
    Close();
  }
}

void Connection::Refuse(int status, const std::string& message) {
  keepAlive_ = false;
  headRequest_ = false;
  parser_.reset();
  scanner_.reset();
  // After a refusal it is unknown where a next request would start, so the rest is dropped and the
  // connection closes after the answer.
  buffer_.consume(buffer_.size());
  HttpResponse response = owner_.gate()->refusal(status, message);
  response.close = true;
  Write(std::move(response));
}

void Connection::Write(HttpResponse response) {
  // Settled before Serialize, so that the Connection header says what OnWritten will then do.
  closeAfterWrite_ = !keepAlive_ || response.close || owner_.stopping();
  out_ = Serialize(response, version_, headRequest_, !closeAfterWrite_);
  WriteBytes(State::kWriting);
}

void Connection::WriteBytes(State writing) {
  state_ = writing;
  // A 100 Continue gets no time of its own: it runs on the body's deadline.
  if (writing == State::kWriting) deadline_ = Clock::now() + limits_.writeTimeout;
  // The write reads from out_ until OnWritten, so out_ must not change before then; the captured
  // pointer keeps the connection alive meanwhile.
  boost::asio::async_write(socket_, boost::asio::buffer(out_),
                           [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                             self->OnWritten(ec);
                           });
}

void Connection::OnWritten(const boost::system::error_code& ec) {
  if (state_ == State::kClosed) return;
  if (ec) return Close();
  try {
    out_.clear();
    if (state_ == State::kContinue) {
      state_ = State::kBody;
      Advance();
    } else if (closeAfterWrite_) {
      // Lingering would hold up a stop by up to kLingerTime, so a stopping server closes at once.
      owner_.stopping() ? Close() : Linger();
    } else {
      NextRequest();
    }
  } catch (const std::exception&) {
    Close();
  }
}

void Connection::NextRequest() {
  state_ = State::kIdle;
  requestStart_ = Clock::now();
  deadline_ = requestStart_ + limits_.idleTimeout;
  progress_ = 0;
  headRequest_ = false;
  // An idle connection gives back the memory that a large request made it take.
  if (buffer_.size() == 0 && buffer_.capacity() > kReadBytes) buffer_.shrink_to_fit();
  Advance();
}

void Connection::Linger() {
  boost::system::error_code ignored;
  // Only the sending side is shut, so the client sees the end of the answer while its remaining
  // bytes are still taken in. This lasts until its stream ends, the deadline passes or more than
  // maxBodyBytes have come.
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  state_ = State::kLinger;
  deadline_ = Clock::now() + kLingerTime;
  lingered_ = 0;
  buffer_.consume(buffer_.size());
  Read();
}

void Connection::Read() {
  // One read at a time, as a second prepare would disturb the space that the first is filling.
  if (reading_ || state_ == State::kClosed) return;
  const size_t room = buffer_.max_size() - buffer_.size();
  // prepare throws when asked for more than max_size allows, so the last read before a full buffer
  // is cut to the room left.
  auto space = buffer_.prepare(std::min(kReadBytes, room));
  reading_ = true;
  socket_.async_read_some(space, [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
    self->OnRead(ec, n);
  });
}

void Connection::OnRead(const boost::system::error_code& ec, size_t n) {
  reading_ = false;
  if (state_ == State::kClosed) return;
  if (ec) return Close();  // the end of the stream, or an error: nothing is owed to either
  buffer_.commit(n);
  if (state_ != State::kLinger) return Advance();
  lingered_ += n;
  buffer_.consume(buffer_.size());
  if (lingered_ > limits_.maxBodyBytes) return Close();
  try {
    Read();
  } catch (const std::exception&) {
    Close();
  }
}

void Connection::Expire(Clock::time_point now) {
  // Deadlines are set per phase and not moved by arriving bytes, so a client that sends a byte now
  // and then gains no time.
  if (state_ != State::kWaiting && state_ != State::kClosed && now >= deadline_) Close();
}

// A waiting request keeps its connection for its answer, and an answer being written goes out
// whole before the close; the other states have nothing to deliver.
void Connection::StopServing() {
  switch (state_) {
    case State::kWaiting: return;
    case State::kWriting: closeAfterWrite_ = true; return;
    default: Close();
  }
}

void Connection::AnswerStopping() {
  // Claiming the exchange makes a later answer from the handler a no-op. If the handler claimed it
  // first, its posted answer goes out instead of the 503.
  if (state_ != State::kWaiting || !exchange_ || exchange_->answered.exchange(true)) return;
  Answer(serial_, owner_.gate()->refusal(503, "the server is stopping"));
}

// The lower the rank, the less a close would lose: a lingering connection has had its answer,
// while a waiting one has a request in work.
int Connection::Rank() const {
  switch (state_) {
    case State::kLinger: return 0;
    case State::kIdle:
    case State::kHead:
    case State::kBody:
    case State::kContinue: return 1;
    case State::kWriting: return 2;
    default: return 3;
  }
}

void Connection::Close() noexcept {
  if (state_ == State::kClosed) return;
  // Set before the socket closes, so that the handlers of cancelled reads and writes find kClosed
  // and return, and a second Close does nothing.
  state_ = State::kClosed;
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  exchange_.reset();
  parser_.reset();
  scanner_.reset();
  owner_.Closed(*this);  // may destroy this connection: nothing after it
}

}  // namespace tolvik_http::detail
