// The HTTP layer under attack, as a process: http_test_server serves on it,
// raw sockets send what hostile clients and pages send. Each case is one
// that the datasheet server's former HTTP library failed: lines and headers
// held whole however long, bodies left unread and then read as requests,
// chunked bodies without limit, pipelined requests dropped, a worker held by
// each slow client, two servers on one port, and a stop that waited for its
// clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/host_process.h"
#include "support/raw_http.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tolvik_test::FinishHost;
using tolvik_test::HostChild;
using tolvik_test::StartHost;
using tolvik_test::WaitForError;
using tolvik_test::Chunked;
using tolvik_test::Command;
using tolvik_test::kKiB;
using tolvik_test::kMiB;
using tolvik_test::ProcKiB;
using tolvik_test::Raw;
using tolvik_test::ReadReplies;
using tolvik_test::Replies;
using tolvik_test::Reply;
using tolvik_test::Statuses;

const char kSmuggled[] = "GET /smuggled HTTP/1.1\r\nHost: smuggled.example\r\n\r\n";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class HttpLayerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (server_.pid > 0) {
      EXPECT_EQ(FinishHost(server_, SIGTERM), 0);
    }
  }

  void Serve(const std::vector<std::string>& options = {}, const tolvik_test::HostRunOptions& run = {}) {
    server_ = StartHost(options, run);
    std::string seen;
    ASSERT_TRUE(WaitForError(server_, "\n", &seen)) << seen;
    ASSERT_EQ(seen.rfind("listening on port ", 0), 0u) << seen;
    port_ = std::stoi(seen.substr(18));
  }
  // Bytes on a connection of their own: the first answer.
  std::vector<Reply> Exchange(const std::string& bytes) {
    Raw raw(port_);
    raw.Send(bytes);
    return ReadReplies(raw, 1);
  }
  int Hello() { return Status(Exchange("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n")); }
  static int Status(const std::vector<Reply>& replies) { return replies.empty() ? 0 : replies.front().status; }
  long PeakKiB() const { return ProcKiB(server_.pid, "VmHWM"); }

  HostChild server_;
  int port_ = 0;
};

TEST_F(HttpLayerTest, HeadLimitsHoldToTheByte) {
  Serve();
  const auto requestLine = [](size_t length) {
    const std::string start = "GET /echo?p=", end = " HTTP/1.1";
    return start + std::string(length - start.size() - end.size(), 'a') + end + "\r\nHost: x\r\n\r\n";
  };
  const auto headerLine = [](size_t length) {
    return "GET /hello HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(length - 7, 'b') + "\r\n\r\n";
  };
  const auto headerLines = [](size_t count) {  // Host among them
    std::string head = "GET /hello HTTP/1.1\r\nHost: x\r\n";
    for (size_t i = 1; i < count; ++i) head += "X-Line-" + std::to_string(i) + ": y\r\n";
    return head + "\r\n";
  };
  std::string bigHead = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 5; ++i) bigHead += "X-Part-" + std::to_string(i) + ": " + std::string(7000, 'c') + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"request line of 8 KiB", requestLine(8 * kKiB), 200},
      {"request line a byte longer", requestLine(8 * kKiB + 1), 414},
      {"header line of 8 KiB", headerLine(8 * kKiB), 200},
      {"header line a byte longer", headerLine(8 * kKiB + 1), 431},
      {"100 header lines", headerLines(100), 200},
      {"101 header lines", headerLines(101), 431},
      {"a head over 32 KiB of short lines", bigHead, 431},
      {"a version not served", "GET /hello HTTP/2.0\r\nHost: x\r\n\r\n", 400},
      {"garbage", std::string("\0\xff\x01garbage\r\n\r\n", 14), 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Reply> replies = Exchange(c.request);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, c.status) << replies[0].body;
  }
}

// A line that never ends was held whole: 256 MiB sent cost 512 MiB.
TEST_F(HttpLayerTest, EndlessLinesAreCutOffAtTheirLimit) {
  Serve();
  ASSERT_EQ(Hello(), 200);
  const long before = PeakKiB();
  struct Case {
    const char* what;
    std::string start, pattern;
  };
  const std::vector<Case> cases = {
      {"request line", "GET /", "a"},
      {"header line", "GET /hello HTTP/1.1\r\nHost: x\r\nX-Endless: ", "b"},
      {"header lines", "GET /hello HTTP/1.1\r\nHost: x\r\n", "X-More: y\r\n"},
      {"chunk line", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1;ext=", "e"},
      {"chunked body", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
       "1000\r\n" + std::string(4096, 'd') + "\r\n"},
      {"body over its Content-Length limit",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 300000000\r\n\r\n", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(port_);
    // Socket buffers take a few MiB; the server itself stops reading at once.
    EXPECT_LT(raw.Flood(c.start, c.pattern, 64 * kMiB), 32 * kMiB);
    EXPECT_TRUE(raw.ClosedWithin(milliseconds(3000)));
  }
  EXPECT_LT(PeakKiB() - before, long(16 * 1024));
  EXPECT_EQ(Hello(), 200);
}

// Under a memory limit the former library aborted on std::bad_alloc (exit
// 134). The limit is on address space, which the sanitizers' shadow memory
// fills: the sanitized builds skip this case.
TEST_F(HttpLayerTest, UnderAMemoryLimitNeitherAbortsNorGrows) {
  if (tolvik_test::UnderSanitizer()) GTEST_SKIP() << "address-space limits do not apply under sanitizers";
  // One malloc arena, so that the limit measures memory, not the arenas'
  // address-space reservations for each thread.
  tolvik_test::HostRunOptions oneArena;
  oneArena.env = {"MALLOC_ARENA_MAX=1"};
  Serve({}, oneArena);
  ASSERT_EQ(Hello(), 200);
  const rlim_t limit = rlim_t(ProcKiB(server_.pid, "VmSize")) * kKiB + 64 * kMiB;
  const rlimit bound = {limit, limit};
  ASSERT_EQ(prlimit(server_.pid, RLIMIT_AS, &bound, nullptr), 0);

  for (const auto& [start, pattern] : std::vector<std::pair<std::string, std::string>>{
           {"GET /", "a"},
           {"GET /hello HTTP/1.1\r\nHost: x\r\nX-Endless: ", "b"},
           {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
            "1000\r\n" + std::string(4096, 'd') + "\r\n"}}) {
    Raw raw(port_);
    raw.Flood(start, pattern, 256 * kMiB);
    EXPECT_TRUE(raw.ClosedWithin(milliseconds(3000)));
  }
  // An allocation that fails in a handler costs its request, not the process.
  EXPECT_EQ(Status(Exchange("GET /allocate HTTP/1.1\r\nHost: x\r\n\r\n")), 500);
  EXPECT_EQ(Hello(), 200);
  EXPECT_LT(ProcKiB(server_.pid, "VmHWM") * long(kKiB), long(limit));
  EXPECT_EQ(FinishHost(server_, SIGTERM), 0);
}

// A refused request's body was left unread and then parsed as the next
// request: a smuggled request got its own answer.
TEST_F(HttpLayerTest, ARefusedBodyIsNeverReadAsARequest) {
  Serve();
  const std::string smuggled = kSmuggled;
  const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
  const std::string post = "POST /refuse HTTP/1.1\r\nHost: x\r\n";
  const std::string hello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
  // After each case: a request that ends the connection, answered only when
  // the connection is still in step.
  const std::string last = "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string repeated;
  while (repeated.size() < 70 * kKiB) repeated += smuggled;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> statuses;
  };
  const std::vector<Case> cases = {
      {"refused, its body by length", post + length + "\r\n" + smuggled, {401, 200}},
      {"refused, then a request", post + length + "\r\n" + smuggled + hello, {401, 200, 200}},
      {"refused, its body chunked", post + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(smuggled, 7) + hello, {401, 200, 200}},
      {"a length over the limit", post + "Content-Length: 134217728\r\n\r\n" + smuggled, {413}},
      {"chunks over the limit", post + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(repeated, 8000), {413}},
      {"a coding other than chunked", post + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, {400}},
      {"chunked, then another coding", post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + smuggled, {400}},
      {"chunked in HTTP/1.0", "POST /refuse HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(smuggled, 7), {400}},
      {"chunked and a length", post + "Transfer-Encoding: chunked\r\n" + length + "\r\n" + smuggled, {400}},
      {"two lengths", post + "Content-Length: 0\r\n" + length + "\r\n" + smuggled, {400}},
      {"two Host headers", "POST /refuse HTTP/1.1\r\nHost: x\r\nHost: y\r\n" + length + "\r\n" + smuggled, {400}},
      {"no Host header", "POST /refuse HTTP/1.1\r\n" + length + "\r\n" + smuggled, {400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(port_);
    raw.Send(c.bytes + last);
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(Statuses(Replies(answer)), c.statuses) << answer.substr(0, 300);
    EXPECT_EQ(answer.find("smuggled"), std::string::npos);
    EXPECT_TRUE(raw.closed());
  }
}

TEST_F(HttpLayerTest, BodiesUpTo64KiBArriveWholeChunkedOrNot) {
  Serve();
  const std::string full(64 * kKiB, 'x');
  const std::string chunked = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string sized = "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: ";
  EXPECT_EQ(Exchange(chunked + Chunked(full, 1000)).at(0).body, "body 65536");
  EXPECT_EQ(Status(Exchange(chunked + Chunked(full + "x", 1000))), 413);
  EXPECT_EQ(Exchange(sized + "65536\r\n\r\n" + full).at(0).body, "body 65536");
  EXPECT_EQ(Status(Exchange(sized + "65537\r\n\r\n" + full + "x")), 413);

  // A client that asks first gets its go-ahead before it sends the body.
  Raw raw(port_);
  raw.Send(sized + "5\r\nExpect: 100-continue\r\n\r\n");
  const auto headDone = [](const std::string& all) { return all.find("\r\n\r\n") != std::string::npos; };
  EXPECT_EQ(raw.ReadAll(milliseconds(2000), headDone), "HTTP/1.1 100 Continue\r\n\r\n");
  raw.Send("hello");
  EXPECT_EQ(ReadReplies(raw, 1).at(0).body, "body 5");
}

// 50 GETs in one write got 1 answer. Each case: where the handler runs.
TEST_F(HttpLayerTest, PipelinedRequestsAreAnsweredInOrder) {
  for (const std::string onIoThread : {"no", "yes"}) {
    SCOPED_TRACE("handler on the I/O thread: " + onIoThread);
    Serve({"--on-io-thread", onIoThread});
    // The first is answered last, from another thread; the rest wait behind it.
    std::string bytes = "GET /later?ms=200 HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::string> expected = {"later /later?ms=200"};
    for (int i = 0; i < 48; ++i) {
      bytes += "GET /echo?n=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
      expected.push_back("target /echo?n=" + std::to_string(i));
      if (i == 24) {
        bytes += "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
        expected.push_back("hello");
      }
    }
    bytes += "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    expected.push_back("body 3");
    bytes += "GET /echo?n=last HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    expected.push_back("target /echo?n=last");
    bytes += "GET /echo?n=after-close HTTP/1.1\r\nHost: x\r\n\r\n";

    Raw raw(port_);
    ASSERT_TRUE(raw.Send(bytes));
    std::vector<std::string> bodies;
    for (const Reply& r : Replies(raw.ReadAll())) bodies.push_back(r.body);
    EXPECT_EQ(bodies, expected);
    EXPECT_TRUE(raw.closed());
    EXPECT_EQ(FinishHost(server_, SIGTERM), 0);
  }
}

// 16 connections sending a header byte a second kept a normal request
// waiting until they stopped. Each case: slow connections, the cap.
TEST_F(HttpLayerTest, SlowConnectionsDelayAWellBehavedRequestByLessThanASecond) {
  struct Case {
    size_t slow;
    std::vector<std::string> options;
  };
  for (const Case& c : std::vector<Case>{{16, {}}, {64, {}}, {64, {"--max-connections", "16"}}}) {
    SCOPED_TRACE(std::to_string(c.slow) + " slow connections" + (c.options.empty() ? "" : ", cap 16"));
    Serve(c.options);
    std::vector<std::unique_ptr<Raw>> slow;
    for (size_t i = 0; i < c.slow; ++i) {
      slow.push_back(std::make_unique<Raw>(port_));
      slow.back()->Send("GET /hello HTTP/1.1\r\nHost: x\r\nX-Slow: ");
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
      while (!done) {
        for (auto& s : slow) s->Send("z");
        std::this_thread::sleep_for(milliseconds(200));
      }
    });
    double longest = 0;
    for (int i = 0; i < 10; ++i) {
      httplib::Client client("127.0.0.1", port_);
      client.set_connection_timeout(5, 0);
      client.set_read_timeout(5, 0);
      const Clock::time_point start = Clock::now();
      auto result = client.Get("/hello");
      longest = std::max(longest, Seconds(Clock::now() - start));
      ASSERT_TRUE(result);
      EXPECT_EQ(result->status, 200);
      std::this_thread::sleep_for(milliseconds(150));
    }
    done = true;
    trickle.join();
    EXPECT_LT(longest, 1.0);
    if (!c.options.empty()) {
      size_t closed = 0;
      for (auto& s : slow) closed += s->ClosedWithin(milliseconds(10));
      EXPECT_GE(closed, c.slow - 16);
    }
    slow.clear();
    EXPECT_EQ(FinishHost(server_, SIGTERM), 0);
  }
}

// The deadlines cover a whole head and a whole body, not each read.
TEST_F(HttpLayerTest, DeadlinesCoverTheWholeHeadAndBody) {
  Serve({"--idle-ms", "300", "--head-ms", "600", "--body-ms", "600"});
  struct Case {
    const char* what;
    std::string start;
  };
  const std::vector<Case> cases = {
      {"idle", ""},
      {"a head a byte at a time", "GET /hello HTTP/1.1\r\nX-Slow: "},
      {"a body a byte at a time", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n"},
      {"idle after an answer", "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(port_);
    const Clock::time_point start = Clock::now();
    raw.Send(c.start);
    const bool trickle = !c.start.empty() && c.start.back() != '\n';
    const bool body = c.start.find("Content-Length") != std::string::npos;
    bool closed = false;
    while (!closed && Clock::now() - start < std::chrono::seconds(3)) {
      if (trickle || body) raw.Send("z");
      closed = raw.ClosedWithin(milliseconds(50));
    }
    const double took = Seconds(Clock::now() - start);
    EXPECT_TRUE(closed);
    EXPECT_GT(took, 0.25);
    EXPECT_LT(took, 2.0);
  }
}

// A second server on the same port started beside the first, and requests
// landed on either.
TEST_F(HttpLayerTest, OneServerPerPort) {
  Serve();
  const int port = port_;
  tolvik_test::HostRunOptions bounded;
  bounded.timeoutSeconds = 10;
  tolvik_test::HostRun second = tolvik_test::RunHost({"--port", std::to_string(port)}, bounded);
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("port " + std::to_string(port) + ": the port is in use"), std::string::npos)
      << second.err;
  EXPECT_EQ(Hello(), 200);

  // The server closes first, so its side of the connection waits in
  // TIME_WAIT; a new server binds the port at once regardless.
  {
    Raw last(port);
    last.Send("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(last.ClosedWithin(milliseconds(3000)));
  }
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(FinishHost(server_, SIGTERM), 0);
  const std::string ss = "ss -tanH state time-wait '( sport = :" + std::to_string(port) + " )' 2>/dev/null";
  if (!Command("command -v ss").empty()) {
    EXPECT_NE(Command(ss), "") << "no connection in TIME_WAIT";
  }
  Serve({"--port", std::to_string(port)});
  EXPECT_EQ(port_, port);
  EXPECT_EQ(Hello(), 200);

  // The listen backlog, as the kernel shows it for a listening socket.
  const std::string backlog = tolvik_test::ListenBacklog(port);
  if (!backlog.empty()) {
    EXPECT_EQ(backlog, "128");
  }
}

// SIGTERM waited for the page's long-poll (15 s) and did not end a server
// whose workers slow clients held.
TEST_F(HttpLayerTest, StopsWithinASecondWhateverTheClientsDo) {
  Serve();
  std::vector<std::unique_ptr<Raw>> clients;
  const auto open = [&](const std::string& bytes) {
    clients.push_back(std::make_unique<Raw>(port_));
    clients.back()->Send(bytes);
    return clients.back().get();
  };
  for (int i = 0; i < 64; ++i) open("GET /hello HTTP/1.1\r\nX-Slow: ");
  open("");                                                                   // idle
  open("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc");  // in its body
  open("GET /big?mb=16 HTTP/1.1\r\nHost: x\r\n\r\n");                          // reads nothing of its answer
  Raw* woken = open("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n");
  Raw* never = open("GET /forever HTTP/1.1\r\nHost: x\r\n\r\n");
  std::this_thread::sleep_for(milliseconds(300));

  const Clock::time_point start = Clock::now();
  EXPECT_EQ(FinishHost(server_, SIGTERM), 0);
  EXPECT_LT(Seconds(Clock::now() - start), 1.0);
  // The application's own answer within the grace; the layer's after it.
  const std::vector<Reply> first = Replies(woken->ReadAll(milliseconds(1000)));
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].body, "woken");
  EXPECT_EQ(Status(Replies(never->ReadAll(milliseconds(1000)))), 503);
}

}  // namespace
