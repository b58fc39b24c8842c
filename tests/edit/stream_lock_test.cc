// The stream lock, the one lock of a stream: used as a server uses it, from
// many threads in one process, each acquisition with a lock object of its
// own; through the edit path, whose note says what the holder waits for; and
// between tolvik-host processes, many editors on one file. On every system
// (stream_lock_posix_test.cc has the POSIX ones: a killed holder, links,
// a terminal).
#include "edit/stream_lock.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "edit/edit_path.h"
#include "edit/host_context.h"
#include "edit/os_files.h"
#include "host/afx.h"
#include "stream_lock_fixture.h"
#include "support/host_process.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using tolvik_host::StreamLock;
using tolvik_host::StreamLockOptions;
using tolvik_test::HostRun;
using tolvik_test::InfoOf;
using tolvik_test::RunHost;
using tolvik_test::Waiting;

TEST(StreamLock, ThreadsTakeTurnsAndLeaveNoDescriptorOpen) {
  tolvik_test::TempDir dir;
  const std::string file = dir.File("s.json");
  tolvik_test::WriteFile(file, "{}");
  const tolvik_host::os::FileInfo info = InfoOf(file);
  const size_t before = tolvik_test::OpenDescriptorCount();

  std::atomic<int> inside{0}, overlaps{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        StreamLock lock;
        if (!lock.Acquire(file, "s.json", Waiting(std::chrono::minutes(5)), info).ok()) {
          ++failures;
          continue;
        }
        if (inside.exchange(1) != 0) ++overlaps;
        std::this_thread::yield();
        inside.store(0);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(tolvik_test::OpenDescriptorCount(), before);
}

TEST(StreamLock, WaiterThatGivesUpNamesTheFileAndTheHoldersNote) {
  tolvik_test::TempDir dir;
  const std::string file = dir.File("s.json");
  tolvik_test::WriteFile(file, "{}");
  const tolvik_host::os::FileInfo info = InfoOf(file);
  StreamLock holder;
  ASSERT_TRUE(holder.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0)), info).ok());
  ASSERT_TRUE(holder.Publish("a question is waiting in the page").ok());

  std::vector<std::string> told;
  StreamLockOptions options = Waiting(std::chrono::milliseconds(100));
  options.onWait = [&](const std::string& note) { told.push_back(note); };
  StreamLock waiter;
  tolvik_host::Status s = waiter.Acquire(file, "s.json", options, info);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.code(), tolvik_host::StatusCode::kBusy);
  EXPECT_FALSE(waiter.held());
  EXPECT_NE(s.message().find("s.json: another program is editing it (a question is waiting in the page)"),
            std::string::npos)
      << s.message();
  EXPECT_EQ(told, std::vector<std::string>{"a question is waiting in the page"});

  // Released, the note goes with the lock; a waiter already waiting gets it.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.Release();
  });
  EXPECT_TRUE(waiter.Acquire(file, "s.json", Waiting(std::chrono::minutes(5)), info).ok());
  release.join();
  EXPECT_FALSE(waiter.stale());
  StreamLock third;
  s = third.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0)), info);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message().find("question"), std::string::npos) << "the released holder's note stayed: " << s.message();
}

// The edit path with a message box waiting: the answerer stands for a page
// that the person has not answered yet; a second editor of the stream in the
// same process gives up meanwhile, busy, and learns why.
TEST(StreamLock, WhileABoxWaitsTheStreamsLockSaysSoToAWaiterThatGivesUp) {
  tolvik_test::TempDir dir;
  const std::string path = dir.File("s.json");
  tolvik_test::WriteFile(path, R"({"stream": "S-1", "slots": [
      {"name": "BASE STREAM", "value": "S-100", "tag": 3, "facets": "Loc=2006"},
      {"name": "MOLECULAR WEIGHT", "value": "18", "tag": 0, "facets": ""}]})");
  tolvik_host::HookModule module;
  ASSERT_TRUE(module.Open(TOLVIK_MODULE_PATH).ok());
  CGReportCore core(1);
  tolvik_host::EditContext context;
  context.module = &module;
  context.reportCore = &core;
  context.boxWaitingNote = "a question is waiting in the page";
  context.doing = "the page's edit";
  std::string toldWhileAsked;
  tolvik_host::StatusCode kindWhileAsked = tolvik_host::StatusCode::kOk;
  tolvik_host::CallbackAnswerer page([&](const std::string&, unsigned) {
    tolvik_host::EditOutcome other;
    tolvik_host::EditContext second = context;
    second.lock.wait = std::chrono::milliseconds(0);
    const tolvik_host::Status s =
        RunEdit(second, tolvik_host::EditRequest::Set(path, "MOLECULAR WEIGHT", "19"), other);
    toldWhileAsked = s.message();
    kindWhileAsked = s.code();
    return IDYES;
  });
  context.answerer = &page;
  tolvik_host::EditOutcome outcome;
  ASSERT_TRUE(RunEdit(context, tolvik_host::EditRequest::Set(path, "BASE STREAM", "S-200"), outcome).ok());
  EXPECT_EQ(kindWhileAsked, tolvik_host::StatusCode::kBusy);
  EXPECT_NE(toldWhileAsked.find(path + ": another program is editing it (a question is waiting in the page; the "
                                       "page's edit)"),
            std::string::npos)
      << toldWhileAsked;
  const std::string saved = tolvik_test::ReadFile(path);
  EXPECT_NE(saved.find("\"$S-200\""), std::string::npos);
  EXPECT_NE(saved.find("\"18\""), std::string::npos) << "the second edit was stored";
}

using tolvik_test::WithEnv;

// tolvik-host processes on one stream file.
using StreamLockProcessTest = tolvik_test::StreamFileTest;

TEST_F(StreamLockProcessTest, ParallelRunsOnOneFileKeepEveryEdit) {
  // Each of 8 processes makes 20 edits in a row, every edit to a slot of its
  // own, so that an edit lost to another run's save shows as an empty slot.
  constexpr int kProcesses = 8, kRounds = 20;
  std::vector<std::string> names;
  for (int p = 0; p < kProcesses; ++p)
    for (int r = 0; r < kRounds; ++r) names.push_back("P" + std::to_string(p) + " R" + std::to_string(r));
  const std::string s = Stream(P("s.json"), names);

  std::vector<std::vector<HostRun>> runs(kProcesses);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProcesses; ++p)
    threads.emplace_back([&, p] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string slot = "P" + std::to_string(p) + " R" + std::to_string(r);
        runs[p].push_back(RunHost({"set", s, slot, "edit " + slot}, WithEnv({"TOLVIK_LOCK_WAIT=600"})));
      }
    });
  for (auto& t : threads) t.join();

  for (int p = 0; p < kProcesses; ++p)
    for (const HostRun& run : runs[p]) ASSERT_EQ(run.status, 0) << run.err;
  const json doc = json::parse(Read(s));
  ASSERT_EQ(doc["slots"].size(), names.size());
  int lost = 0;
  for (const json& slot : doc["slots"]) lost += slot["value"] != "edit " + slot["name"].get<std::string>();
  EXPECT_EQ(lost, 0) << "edits lost of " << names.size();
  EXPECT_TRUE(TempFiles(dir_).empty());
}

}  // namespace
