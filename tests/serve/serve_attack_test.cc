// tolvik-host serve attacked as a process, as hostile clients and pages
// attack it without knowing the key: lines and headers that never end,
// bodies refused and then read as requests, chunked bodies, slow clients
// that take every thread, pipelined requests, a second server on the port,
// and stops while the page waits for a question and clients hang on. Each
// case is one that the server's former HTTP library failed.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/fault_preload.h"
#include "support/host_process.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using std::chrono::milliseconds;
using tolvik_test::Chunked;
using tolvik_test::kKiB;
using tolvik_test::kMiB;
using tolvik_test::ProcKiB;
using tolvik_test::Raw;
using tolvik_test::ReadFile;
using tolvik_test::ReadReplies;
using tolvik_test::Replies;
using tolvik_test::Reply;
using tolvik_test::ServeProcess;
using tolvik_test::Statuses;

const char kStream[] = "sample-stream.json";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class ServeAttackTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(TOLVIK_SAMPLE_STREAM, P(kStream)); }
  void TearDown() override {
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.Stop(), 0);
    }
  }

  void Serve(const std::vector<std::string>& extra = {}, const std::vector<std::string>& env = {}) {
    ASSERT_TRUE(server_.Start(TOLVIK_HOST_PATH, dir_, extra, env)) << server_.printed();
    port_ = server_.port();
    host_ = "Host: " + server_.origin().substr(7) + "\r\n";
    key_ = "X-Tolvik-Key: " + server_.key() + "\r\n";
  }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }

  // Requests as the page sends them: the served Host, the key and, to change
  // something, the origin.
  std::string Get(const std::string& path, const std::string& extra = "") const {
    return "GET " + path + " HTTP/1.1\r\n" + host_ + key_ + extra + "\r\n";
  }
  std::string Post(const std::string& path, const std::string& body, const std::string& extra = "") const {
    return "POST " + path + " HTTP/1.1\r\n" + host_ + key_ + "Origin: " + server_.origin() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
           "\r\n" + body;
  }
  // The head of a POST of the page, without its length or coding.
  std::string PostHead(const std::string& path) const {
    return "POST " + path + " HTTP/1.1\r\n" + host_ + key_ + "Origin: " + server_.origin() +
           "\r\nContent-Type: application/json\r\n";
  }
  int ListStatus() { return server_.Get("/api/streams", {{"X-Tolvik-Key", server_.key()}}).status; }
  long PeakKiB() const { return ProcKiB(server_.pid(), "VmHWM"); }

  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
  ServeProcess server_;
  int port_ = 0;
  std::string host_, key_;
};

// A request line or header that never ended was held whole: 256 MiB sent
// cost 512 MiB; a chunked body of 300 MB reached 517 MB before its refusal.
TEST_F(ServeAttackTest, EndlessLinesHeadersAndBodiesAreCutOffAtTheirLimits) {
  Serve();
  ASSERT_EQ(ListStatus(), 200);
  const long before = PeakKiB();
  const std::string edit = "/api/streams/sample-stream.json/edit";
  struct Case {
    const char* what;
    std::string start, pattern;
  };
  const std::vector<Case> cases = {
      {"request line", "GET /", "a"},
      {"header line", "GET /api/streams HTTP/1.1\r\n" + host_ + key_ + "X-Endless: ", "b"},
      {"header lines", "GET /api/streams HTTP/1.1\r\n" + host_ + key_, "X-More: y\r\n"},
      {"chunk line", PostHead(edit) + "Transfer-Encoding: chunked\r\n\r\n1;ext=", "e"},
      {"chunked body", PostHead(edit) + "Transfer-Encoding: chunked\r\n\r\n", "1000\r\n" + std::string(4096, ' ') + "\r\n"},
      {"body over its Content-Length limit", PostHead(edit) + "Content-Length: 300000000\r\n\r\n", " "},
      {"body without the key", "POST / HTTP/1.1\r\n" + host_ + "Content-Length: 300000000\r\n\r\n", "f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(port_);
    // Socket buffers take a few MiB; the server itself stops reading at once.
    EXPECT_LT(raw.Flood(c.start, c.pattern, 64 * kMiB), 32 * kMiB);
    EXPECT_TRUE(raw.ClosedWithin(milliseconds(3000)));
  }
  EXPECT_LT(PeakKiB() - before, long(16 * 1024));
  EXPECT_EQ(ListStatus(), 200);
}

// Under a memory limit the server aborted on std::bad_alloc (exit 134) and
// left its address file. The limit is on address space, which the
// sanitizers' shadow memory fills: the sanitized builds skip this case.
TEST_F(ServeAttackTest, UnderAMemoryLimitTheServerNeitherAbortsNorGrows) {
  if (tolvik_test::UnderSanitizer()) GTEST_SKIP() << "address-space limits do not apply under sanitizers";
  // One malloc arena, so that the limit measures memory, not the arenas'
  // address-space reservations for each thread.
  Serve({}, {"MALLOC_ARENA_MAX=1"});
  ASSERT_EQ(ListStatus(), 200);
  const rlim_t limit = rlim_t(ProcKiB(server_.pid(), "VmSize")) * kKiB + 64 * kMiB;
  const rlimit bound = {limit, limit};
  ASSERT_EQ(prlimit(server_.pid(), RLIMIT_AS, &bound, nullptr), 0);
  const std::string edit = "/api/streams/sample-stream.json/edit";
  for (const auto& [start, pattern] : std::vector<std::pair<std::string, std::string>>{
           {"GET /", "a"},
           {"GET /api/streams HTTP/1.1\r\n" + host_ + key_ + "X-Endless: ", "b"},
           {PostHead(edit) + "Transfer-Encoding: chunked\r\n\r\n", "1000\r\n" + std::string(4096, ' ') + "\r\n"},
           {PostHead(edit) + "Content-Length: 268435456\r\n\r\n", " "}}) {
    Raw raw(port_);
    raw.Flood(start, pattern, 256 * kMiB);
    EXPECT_TRUE(raw.ClosedWithin(milliseconds(3000)));
  }
  EXPECT_EQ(ListStatus(), 200);
  EXPECT_LT(ProcKiB(server_.pid(), "VmHWM") * long(kKiB), long(limit));
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_FALSE(fs::exists(P(".tolvik-serve.json")));
}

// A refused request's body was left unread and then parsed as the next
// request: a smuggled request got its own answer. Here the smuggled request
// is one the server would answer 200 with the folder's listing.
TEST_F(ServeAttackTest, ARefusedBodyIsNeverReadAsARequest) {
  Serve();
  const std::string smuggled = Get("/api/streams");
  const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
  const std::string edit = "/api/streams/sample-stream.json/edit";
  const std::string noKey = "POST " + edit + " HTTP/1.1\r\n" + host_;
  // After each case: a request that ends the connection, answered only when
  // the connection is still in step.
  const std::string last = Get("/api/nothing", "Connection: close\r\n");
  std::string repeated;
  while (repeated.size() < 70 * kKiB) repeated += smuggled;
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> statuses;
  };
  const std::vector<Case> cases = {
      {"no key, its body by length", noKey + length + "\r\n" + smuggled, {401, 404}},
      {"no key, its body chunked", noKey + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(smuggled, 7), {401, 404}},
      {"another origin", "POST " + edit + " HTTP/1.1\r\n" + host_ + key_ + "Origin: http://localhost:1\r\n" + length +
                             "\r\n" + smuggled, {403, 404}},
      {"another Host", "POST " + edit + " HTTP/1.1\r\nHost: smuggled.example\r\n" + length + "\r\n" + smuggled,
       {403, 404}},
      {"a length over the limit", PostHead(edit) + "Content-Length: 134217728\r\n\r\n" + smuggled, {413}},
      {"chunks over the limit", PostHead(edit) + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(repeated, 8000), {413}},
      {"a coding other than chunked", PostHead(edit) + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, {400}},
      {"chunked and a length", PostHead(edit) + "Transfer-Encoding: chunked\r\n" + length + "\r\n" + smuggled, {400}},
      {"two lengths", PostHead(edit) + "Content-Length: 0\r\n" + length + "\r\n" + smuggled, {400}},
      {"two Host headers", "POST " + edit + " HTTP/1.1\r\n" + host_ + host_ + key_ + length + "\r\n" + smuggled, {400}},
  };
  const std::string before = ReadFile(P(kStream));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(port_);
    raw.Send(c.bytes + last);
    const std::string answer = raw.ReadAll();
    EXPECT_EQ(Statuses(Replies(answer)), c.statuses) << answer.substr(0, 300);
    EXPECT_EQ(answer.find("\"folder\""), std::string::npos);
    EXPECT_TRUE(raw.closed());
  }
  EXPECT_EQ(ReadFile(P(kStream)), before);
}

TEST_F(ServeAttackTest, AChunkedBodyIsReadWholeWithinItsLimit) {
  Serve();
  const std::string edit = "/api/streams/sample-stream.json/edit";
  const std::string chunked = PostHead(edit) + "Transfer-Encoding: chunked\r\n\r\n";
  // An edit whose JSON, padded with blanks, is exactly the 64 KiB allowed.
  std::string body = json{{"slot", "DESCRIPTION"}, {"value", "sent in chunks"}}.dump();
  body += std::string(64 * kKiB - body.size(), ' ');
  {
    Raw raw(port_);
    raw.Send(chunked + Chunked(body, 1000));
    const std::vector<Reply> replies = ReadReplies(raw, 1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].status, 200) << replies[0].body;
    EXPECT_EQ(json::parse(replies[0].body)["state"], "done");
  }
  EXPECT_EQ(json::parse(ReadFile(P(kStream)))["slots"][1]["value"], "sent in chunks");
  Raw over(port_);
  over.Send(chunked + Chunked(body + " ", 1000));
  EXPECT_EQ(Statuses(ReadReplies(over, 1)), std::vector<int>{413});
  EXPECT_TRUE(over.ClosedWithin(milliseconds(3000)));
}

// 50 GETs in one write got 1 answer.
TEST_F(ServeAttackTest, PipelinedRequestsAreAnsweredInOrder) {
  for (int i = 0; i < 5; ++i) fs::copy_file(P(kStream), P("s" + std::to_string(i) + ".json"));
  Serve();
  std::string bytes;
  std::vector<std::string> expected;  // each answer's file, or its status
  for (int i = 0; i < 50; ++i) {
    const std::string file = "s" + std::to_string(i % 5) + ".json";
    bytes += Get("/api/streams/" + file);
    expected.push_back(file);
    if (i == 20) {
      // An edit in between, answered from its own thread while the rest wait.
      bytes += Post("/api/streams/s1.json/edit", json{{"slot", "DESCRIPTION"}, {"value", "piped"}}.dump());
      expected.push_back("done");
      bytes += Get("/api/nothing");
      expected.push_back("404");
    }
  }
  bytes += Get("/api/streams/s4.json", "Connection: close\r\n");
  expected.push_back("s4.json");
  bytes += Get("/api/streams/s0.json");  // after the close: not answered

  Raw raw(port_);
  ASSERT_TRUE(raw.Send(bytes));
  std::vector<std::string> got;
  for (const Reply& r : Replies(raw.ReadAll())) {
    const json body = json::parse(r.body, nullptr, false);
    got.push_back(r.status != 200 ? std::to_string(r.status)
                  : body.contains("file") ? body["file"].get<std::string>()
                                          : body.value("state", "?"));
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(raw.closed());
  EXPECT_EQ(json::parse(ReadFile(P("s1.json")))["slots"][1]["value"], "piped");
}

// Whether process pid has stopped (state T in /proc) within wait.
bool StoppedWithin(pid_t pid, milliseconds wait) {
  const Clock::time_point end = Clock::now() + wait;
  while (Clock::now() < end) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'T') return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

// The server checked where a name's links led, then handed on the name: a
// link swapped between the check and the open escaped the folder, and the
// server read and edited the file outside. The preload stops the server at
// the first use of what it checked; the test swaps the links meanwhile.
TEST_F(ServeAttackTest, ALinkSwappedBetweenTheCheckAndTheUseIsRefusedNeverFollowed) {
  if (!tolvik_test::FaultInjectionWorks()) GTEST_SKIP() << "the fault-injection preload does not work here";
  tolvik_test::TempDir elsewhere;
  const std::string outside = elsewhere.File("outside.json");
  {
    json stream = json::parse(ReadFile(TOLVIK_SAMPLE_STREAM));
    stream["stream"] = "OUTSIDE";
    tolvik_test::WriteFile(outside, stream.dump(2));
  }
  const std::string outsideBefore = ReadFile(outside);
  const auto link = [this](const std::string& name, const std::string& target) {
    fs::remove(P("swap.tmp"));
    fs::create_symlink(target, P("swap.tmp"));
    fs::rename(P("swap.tmp"), P(name));  // in one step, as an attacker swaps it
  };
  const auto restore = [&] {
    fs::remove(P("inside.json"));
    fs::copy_file(P(kStream), P("inside.json"));
    link("link.json", "inside.json");
  };
  restore();
  // The first use after each check: the read's open of the file that the
  // name led to and the edit's open of its lock file (before, the open of
  // the name itself, and the edit path's lstat of it).
  Serve({}, tolvik_test::FaultEnvironment("open:stop*1:*/inside.json;open:stop*1:*/.inside.json.lock;"
                                          "open:stop*1:*/link.json;lstat:stop*1:*/link.json"));
  const auto swapped = [&](const std::function<tolvik_test::Answer(httplib::Client&)>& request) {
    tolvik_test::Answer answer;
    std::thread asking([&] {
      httplib::Client client(server_.origin());
      client.set_read_timeout(20, 0);
      answer = request(client);
    });
    EXPECT_TRUE(StoppedWithin(server_.pid(), milliseconds(10000)));
    link("link.json", outside);
    link("inside.json", outside);
    kill(server_.pid(), SIGCONT);
    asking.join();
    restore();
    return answer;
  };
  const auto from = [](const httplib::Result& r) {
    tolvik_test::Answer a;
    if (r) a.status = r->status, a.body = r->body, a.json = json::parse(r->body, nullptr, false);
    return a;
  };

  tolvik_test::Answer read = swapped([&](httplib::Client& client) {
    return from(client.Get("/api/streams/link.json", {{"X-Tolvik-Key", server_.key()}}));
  });
  EXPECT_EQ(read.status, 403) << read.body;
  EXPECT_EQ(read.body.find("OUTSIDE"), std::string::npos) << read.body;

  tolvik_test::Answer edit = swapped([&](httplib::Client& client) {
    return from(client.Post("/api/streams/link.json/edit", server_.PageHeaders(),
                            json{{"slot", "DESCRIPTION"}, {"value", "swapped"}}.dump(), "application/json"));
  });
  EXPECT_EQ(edit.status, 422) << edit.body;
  EXPECT_NE(edit.body.find("inside.json: not a regular file (a symbolic link)"), std::string::npos) << edit.body;
  EXPECT_EQ(ReadFile(outside), outsideBefore);

  // Unswapped, the link serves the file it leads to in the folder.
  EXPECT_EQ(server_.Get("/api/streams/link.json", {{"X-Tolvik-Key", server_.key()}}).json["stream"], "S-101");
}

// The listing parsed every stream in full on every page load: one 200 MB
// stream cost 4 s and +877 MiB per listing. Now a file is read once after
// each change, a little at a time; what was read shows in /proc/PID/io.
TEST_F(ServeAttackTest, TheListingReadsAChangedStreamOnceInBoundedMemory) {
  // A tenth of it under the sanitizers, whose reads are slower and whose
  // allocator keeps what is freed for a while: memory is measured without.
  const bool sanitized = tolvik_test::UnderSanitizer();
  const size_t kSlots = sanitized ? 230'000 : 2'300'000;
  const auto writeBig = [this](size_t slots) {
    std::ofstream out(P("big.json"), std::ios::binary);
    out << "{\"stream\": \"BIG\", \"slots\": [";
    std::string block;
    char slot[160];
    for (size_t i = 0; i < slots; ++i) {
      std::snprintf(slot, sizeof slot,
                    "%s\n    {\"name\": \"SLOT %09zu\", \"value\": \"%zu\\nlb/h\", \"tag\": 0, \"facets\": \"Loc=2000\"}",
                    i ? "," : "", i, i);
      block += slot;
      if (block.size() > (1 << 20)) out << block, block.clear();
    }
    out << block << "\n]}\n";
  };
  writeBig(kSlots);
  ASSERT_GT(fs::file_size(P("big.json")), kSlots * 87);
  {
    // Nested 20 million levels deep: a parse that holds each level fills memory.
    std::ofstream out(P("deep.json"), std::ios::binary);
    out << "{\"stream\": \"DEEP\", \"slots\": [], \"x\": " << std::string(20'000'000, '[');
  }
  // A file whose status changed within the last second is read again at
  // each listing (the file system's clock may not have moved on).
  std::this_thread::sleep_for(milliseconds(1100));
  Serve();
  const long peak = PeakKiB();
  const auto listing = [this](long long& read) {
    const long long before = tolvik_test::ProcIo(server_.pid(), "rchar");
    tolvik_test::Answer a = server_.Get("/api/streams", {{"X-Tolvik-Key", server_.key()}});
    read = tolvik_test::ProcIo(server_.pid(), "rchar") - before;
    EXPECT_EQ(a.status, 200) << a.body;
    std::map<std::string, json> entries;
    for (const json& e : a.json["streams"]) entries[e["file"]] = e;
    return entries;
  };
  long long read = 0;
  auto entries = listing(read);
  EXPECT_EQ(entries["big.json"]["stream"], "BIG");
  EXPECT_EQ(entries["big.json"]["slots"], kSlots);
  EXPECT_TRUE(entries["deep.json"].contains("error"));
  EXPECT_EQ(entries[kStream]["slots"], 20);
  EXPECT_GT(read, static_cast<long long>(kSlots * 87));
  if (!sanitized) {
    EXPECT_LT(PeakKiB() - peak, long(64 * 1024));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(listing(read), entries);
    EXPECT_LT(read, 1'000'000);
  }
  // Changed, it is read once more.
  writeBig(kSlots + 1);
  std::this_thread::sleep_for(milliseconds(1100));
  entries = listing(read);
  EXPECT_EQ(entries["big.json"]["slots"], kSlots + 1);
  EXPECT_GT(read, static_cast<long long>(kSlots * 87));
  EXPECT_EQ(listing(read), entries);
  EXPECT_LT(read, 1'000'000);
  if (!sanitized) {
    EXPECT_LT(PeakKiB() - peak, long(64 * 1024));
  }
}

// 16 connections sending a header byte a second made a normal request wait
// until they stopped, and SIGTERM then did not end the server. Each case:
// slow connections, up to past the cap of 128 open connections.
TEST_F(ServeAttackTest, SlowConnectionsDelayAWellBehavedClientByLessThanASecond) {
  for (size_t count : {16, 64, 160}) {
    SCOPED_TRACE(std::to_string(count) + " slow connections");
    Serve();
    std::vector<std::unique_ptr<Raw>> slow;
    for (size_t i = 0; i < count; ++i) {
      slow.push_back(std::make_unique<Raw>(port_));
      slow.back()->Send("GET /api/streams HTTP/1.1\r\n" + host_ + "X-Slow: ");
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
      httplib::Client client(server_.origin());
      client.set_connection_timeout(5, 0);
      client.set_read_timeout(5, 0);
      const Clock::time_point start = Clock::now();
      auto result = client.Get("/api/streams/sample-stream.json", {{"X-Tolvik-Key", server_.key()}});
      longest = std::max(longest, Seconds(Clock::now() - start));
      EXPECT_TRUE(result) << httplib::to_string(result.error());
      EXPECT_EQ(result ? result->status : 0, 200);
      std::this_thread::sleep_for(milliseconds(150));
    }
    done = true;
    trickle.join();
    EXPECT_LT(longest, 1.0);
    if (count > 128) {
      size_t closed = 0;
      for (auto& s : slow) closed += s->ClosedWithin(milliseconds(10));
      EXPECT_GE(closed, count - 128);
    }
    // The stop ends them all at once.
    const Clock::time_point stop = Clock::now();
    EXPECT_EQ(server_.Stop(), 0);
    EXPECT_LT(Seconds(Clock::now() - stop), 1.0);
  }
}

// A second `tolvik-host serve --port 8517` started beside the first, and
// requests landed on either at random.
TEST_F(ServeAttackTest, OneServerPerPort) {
  Serve();
  const std::string port = std::to_string(port_);
  tolvik_test::TempDir other;
  tolvik_test::HostRunOptions bounded;
  bounded.timeoutSeconds = 10;
  tolvik_test::HostRun second = tolvik_test::RunHost({"serve", "--port", port, other.path()}, bounded);
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.err.find("port " + port + ": the port is in use"), std::string::npos) << second.err;
  EXPECT_EQ(ListStatus(), 200);
  const std::string backlog = tolvik_test::ListenBacklog(port_);
  if (!backlog.empty()) {
    EXPECT_EQ(backlog, "128");
  }

  // The server closes first, so its side of the connection waits in
  // TIME_WAIT; a new server binds the port at once regardless.
  {
    Raw last(port_);
    last.Send(Get("/api/streams", "Connection: close\r\n"));
    EXPECT_TRUE(last.ClosedWithin(milliseconds(3000)));
  }
  EXPECT_EQ(server_.Stop(), 0);
  tolvik_test::HostChild again = tolvik_test::StartHost({"serve", "--port", port, other.path()});
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  while (!fs::exists(other.path() + "/.tolvik-serve.json") && tolvik_test::HostRunning(again) &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_TRUE(fs::exists(other.path() + "/.tolvik-serve.json"));
  EXPECT_EQ(json::parse(ReadFile(other.path() + "/.tolvik-serve.json"))["port"], port_);
  EXPECT_EQ(tolvik_test::FinishHost(again, SIGTERM), 0);
}

}  // namespace
