// tolvik-host serve stopped by each of its signals while the page waits for
// a question, an edit waits for its stream's lock and slow clients hang on:
// it ends within a second, having saved the edit that held its lock, given
// up the one still waiting, answered the page's long-poll and removed its
// address file. SIGTERM took 15 s with a question shown (the page's
// long-poll) and did not end a server whose workers slow clients held;
// SIGHUP killed it, leaving its address file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using std::chrono::milliseconds;
using tolvik_test::Raw;
using tolvik_test::ReadFile;
using tolvik_test::ReadReplies;
using tolvik_test::Reply;
using tolvik_test::ServeProcess;

const char kStream[] = "sample-stream.json";

std::string Slot(const std::string& path, const std::string& name) {
  const json stream = json::parse(ReadFile(path));
  for (const json& slot : stream["slots"])
    if (slot["name"] == name) return slot["value"];
  return "(no slot)";
}

// Another editor's hold on a stream's lock, as flock(1) would take it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& lockFile) : fd_(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX) == 0;
  }
  ~HeldLock() { close(fd_); }
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

TEST(ServeStop, EachSignalStopsTheServerWithinASecondWhateverTheClientsDo) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    tolvik_test::TempDir scratch;
    const std::string dir = scratch.path();
    fs::copy_file(TOLVIK_SAMPLE_STREAM, dir + "/" + kStream);
    fs::copy_file(TOLVIK_SAMPLE_STREAM, dir + "/locked.json");
    ServeProcess server;
    ASSERT_TRUE(server.Start(TOLVIK_HOST_PATH, dir)) << server.printed();
    const std::string head = "Host: " + server.origin().substr(7) + "\r\nX-Tolvik-Key: " + server.key() + "\r\n";
    const auto post = [&](const std::string& path, const json& body) {
      const std::string text = body.dump();
      return "POST " + path + " HTTP/1.1\r\n" + head + "Origin: " + server.origin() +
             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    };

    // A question shown in the page, whose page waits for what comes next.
    tolvik_test::Answer box = server.Post("/api/streams/sample-stream.json/edit",
                                          json{{"slot", "BASE STREAM"}, {"value", "S-7"}}.dump(), server.PageHeaders());
    ASSERT_EQ(box.json["state"], "box") << box.body;
    Raw longPoll(server.port());
    longPoll.Send("GET /api/edits/" + box.json["edit"].get<std::string>() + "?seen=" + box.json["box"]["id"].dump() +
                  " HTTP/1.1\r\n" + head + "\r\n");
    // An edit waiting for the lock that another editor holds.
    HeldLock other(dir + "/.locked.json.lock");
    ASSERT_TRUE(other.held());
    const std::string lockedBefore = ReadFile(dir + "/locked.json");
    Raw waiting(server.port());
    waiting.Send(post("/api/streams/locked.json/edit", {{"slot", "DESCRIPTION"}, {"value", "never stored"}}));
    // Slow clients that never finish a request.
    std::vector<std::unique_ptr<Raw>> slow;
    for (int i = 0; i < 64; ++i) {
      slow.push_back(std::make_unique<Raw>(server.port()));
      slow.back()->Send("GET /api/streams HTTP/1.1\r\nX-Slow: ");
    }
    std::this_thread::sleep_for(milliseconds(300));

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(server.Stop(signal), 0) << server.printed();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);

    // The question was answered as the host answers with no one to ask, and
    // the edit that held its lock saved.
    const std::vector<Reply> polled = ReadReplies(longPoll, 1);
    ASSERT_EQ(polled.size(), 1u);
    const json done = json::parse(polled[0].body);
    EXPECT_EQ(done["state"], "done") << polled[0].body;
    EXPECT_EQ(done["outcome"]["messages"][0]["answered_by"], "shutdown");
    EXPECT_EQ(done["outcome"]["messages"][0]["answer"], "No");
    EXPECT_EQ(Slot(dir + "/" + kStream, "BASE STREAM"), "S-7");
    // The edit still waiting was given up, unsaved, and said so.
    const std::vector<Reply> refused = ReadReplies(waiting, 1);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].status, 409);
    EXPECT_NE(refused[0].body.find("the server is stopping"), std::string::npos) << refused[0].body;
    EXPECT_EQ(ReadFile(dir + "/locked.json"), lockedBefore);
    EXPECT_NE(server.printed().find("the edit of locked.json (slot DESCRIPTION) was still waiting for the stream's "
                                    "lock and was given up; nothing was stored"),
              std::string::npos)
        << server.printed();
    EXPECT_NE(server.printed().find("stopped; the streams are in"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/.tolvik-serve.json"));
  }
}

TEST(ServeStop, AKilledServersAddressFileIsReplacedAtTheNextStart) {
  tolvik_test::TempDir scratch;
  fs::copy_file(TOLVIK_SAMPLE_STREAM, scratch.File(kStream));
  const std::string info = scratch.File(".tolvik-serve.json");
  ServeProcess killed;
  ASSERT_TRUE(killed.Start(TOLVIK_HOST_PATH, scratch.path())) << killed.printed();
  EXPECT_EQ(killed.Stop(SIGKILL), 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(info));  // nothing could remove it

  ServeProcess next;
  ASSERT_TRUE(next.Start(TOLVIK_HOST_PATH, scratch.path())) << next.printed();
  const json written = json::parse(ReadFile(info));
  EXPECT_EQ(written["key"], next.key());
  EXPECT_EQ(written["pid"], next.pid());
  EXPECT_EQ(next.Stop(), 0);
  EXPECT_FALSE(fs::exists(info));
}

}  // namespace
