// The datasheet's change feed over HTTP: a page's watch of the stream it
// shows is answered once the file changes on disk (here by the command line),
// within a second, with the stream as it now is; a stale version is answered
// at once; names are refused as for a read; watches left behind by clients
// that went hold nothing for long; and a stop answers the watches waiting.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/host_process.h"
#include "support/raw_http.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::Answer;
using tolvik_test::RunHost;
using Clock = std::chrono::steady_clock;

const char kStream[] = "sample-stream.json";

class ServeFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TOLVIK_SAMPLE_STREAM, dir_ + "/" + kStream);
    ASSERT_TRUE(server_.Start(TOLVIK_HOST_PATH, dir_)) << server_.printed();
  }
  void TearDown() override {
    if (server_.pid() > 0) {
      EXPECT_EQ(server_.Stop(), 0);
    }
  }

  std::string Version() {
    Answer a = server_.Get(std::string("/api/streams/") + kStream, {{"X-Tolvik-Key", server_.key()}});
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json.value("version", "");
  }
  // A watch on a client of its own, as a page's feed waits beside its other requests.
  std::future<Answer> Watch(const std::string& name, const std::string& version) {
    return std::async(std::launch::async, [this, name, version] {
      httplib::Client client(server_.origin());
      client.set_read_timeout(60, 0);
      Answer answer;
      auto res = client.Get("/api/streams/" + name + "/changes?version=" + version,
                            {{"X-Tolvik-Key", server_.key()}});
      if (!res) return answer;
      answer.status = res->status;
      answer.body = res->body;
      answer.json = json::parse(res->body, nullptr, false);
      return answer;
    });
  }

  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
  tolvik_test::ServeProcess server_;
};

TEST_F(ServeFeedTest, AChangeOnDiskAnswersTheWatchWithinASecondWithTheStream) {
  const std::string shown = Version();
  std::future<Answer> watch = Watch(kStream, shown);
  // Nothing changed: the watch waits.
  EXPECT_EQ(watch.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  ASSERT_EQ(RunHost({"set", dir_ + "/" + kStream, "DESCRIPTION", "changed on the command line"}).status, 0);
  const Clock::time_point saved = Clock::now();
  ASSERT_EQ(watch.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(Clock::now() - saved, std::chrono::seconds(1));
  const Answer changed = watch.get();
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(changed.json["changed"], true);
  EXPECT_NE(changed.json["version"], shown);
  EXPECT_EQ(changed.json["version"], Version());
  EXPECT_EQ(changed.json["stream"]["version"], changed.json["version"]);
  EXPECT_EQ(changed.json["stream"]["file"], kStream);
  EXPECT_EQ(changed.json["stream"]["slots"][1]["value"], "changed on the command line");

  // A page that shows an older version hears of the current one at once.
  const Clock::time_point asked = Clock::now();
  const Answer stale = Watch(kStream, shown).get();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
  EXPECT_EQ(stale.json["changed"], true);
  EXPECT_EQ(stale.json["version"], changed.json["version"]);
}

TEST_F(ServeFeedTest, NamesAreRefusedAsForAReadAndAStopAnswersTheWatchesWaiting) {
  { std::ofstream(dir_ + "/notes.txt") << "not a stream"; }
  struct Case {
    const char* name;
    int status;
  } cases[] = {{"missing.json", 404}, {"notes.txt", 400}, {".tolvik-serve.json", 400}, {"..", 400}};
  for (const Case& c : cases) {
    const Answer a = Watch(c.name, "x").get();
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body;
    EXPECT_TRUE(a.json.contains("error")) << c.name;
  }
  EXPECT_EQ(server_.Get(std::string("/api/streams/") + kStream + "/changes").status, 401);  // the key, as ever

  // Watches whose clients went without a word (more than a server holds at
  // once), then one that waits: the server still answers, and the stop
  // answers the watch at once.
  const std::string request = std::string("GET /api/streams/") + kStream + "/changes?version=" + Version() +
                              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                              "\r\nX-Tolvik-Key: " + server_.key() + "\r\n\r\n";
  for (int i = 0; i < 300; ++i) {
    tolvik_test::Raw gone(server_.port());
    ASSERT_TRUE(gone.Send(request)) << i;
  }
  std::future<Answer> waiting = Watch(kStream, Version());
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  const Clock::time_point stopped = Clock::now();
  EXPECT_EQ(server_.Stop(), 0);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(1));
  const Answer ended = waiting.get();
  EXPECT_EQ(ended.status, 200) << ended.body;
  EXPECT_EQ(ended.json["changed"], false);
}

}  // namespace
