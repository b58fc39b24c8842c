// The stream lock, the one lock of a stream: used as a server uses it, from
// many threads in one process, each acquisition with a lock object of its
// own; through the edit path, whose note says what the holder waits for; and
// between tolvik-host processes, many editors on one file, through links.
#include "edit/stream_lock.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/fault_preload.h"
#include "support/host_process.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_host::StreamLock;
using tolvik_host::StreamLockOptions;
using tolvik_test::FinishHost;
using tolvik_test::HostChild;
using tolvik_test::HostRun;
using tolvik_test::HostRunOptions;
using tolvik_test::RunHost;
using tolvik_test::StartHost;
using tolvik_test::WaitForError;

constexpr const char kBusy[] = "another program is editing it";

// The status of a stream file, as the edit path hands it to the lock.
tolvik_host::os::FileInfo InfoOf(const std::string& file) {
  tolvik_host::os::FileInfo info;
  EXPECT_TRUE(tolvik_host::os::Stat(file, info).ok()) << file;
  return info;
}

size_t OpenDescriptors() {
  size_t n = 0;
  DIR* d = opendir("/proc/self/fd");
  while (d && readdir(d)) ++n;
  if (d) closedir(d);
  return n;
}

StreamLockOptions Waiting(std::chrono::milliseconds wait) {
  StreamLockOptions options;
  options.wait = wait;
  return options;
}

TEST(StreamLock, ThreadsTakeTurnsAndLeaveNoDescriptorOpen) {
  tolvik_test::TempDir dir;
  const std::string file = dir.File("s.json");
  tolvik_test::WriteFile(file, "{}");
  const tolvik_host::os::FileInfo info = InfoOf(file);
  const size_t before = OpenDescriptors();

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
  EXPECT_EQ(OpenDescriptors(), before);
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

TEST(StreamLock, HolderThatDiesHoldingTheLockLeavesItStaleNotTaken) {
  tolvik_test::TempDir dir;
  const std::string file = dir.File("s.json");
  tolvik_test::WriteFile(file, "{}");
  const tolvik_host::os::FileInfo info = InfoOf(file);
  const pid_t child = fork();
  if (child == 0) {
    StreamLock lock;
    _exit(lock.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0)), info).ok() ? 0 : 1);  // no Release
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  StreamLock next;
  ASSERT_TRUE(next.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0)), info).ok());
  EXPECT_TRUE(next.stale());
  next.Release();
  ASSERT_TRUE(next.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0)), info).ok());
  EXPECT_FALSE(next.stale());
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

TEST_F(StreamLockProcessTest, BusyStreamMakesAWaiterGiveUpNamingTheHolder) {
  // The holder edits through a chain of links, the waiters name the file
  // itself or the first link: all of them are one stream, one lock.
  ASSERT_EQ(mkdir(P("data").c_str(), 0755), 0);
  const std::string real = Stream(P("data/real.json"), {"DESCRIPTION", "TEMPERATURE"});
  fs::create_symlink("data/real.json", P("l1"));
  fs::create_symlink("l1", P("l2"));
  const std::string before = Read(real);

  // The holder stops in its save, with the lock held, before the rename.
  if (!tolvik_test::FaultInjectionWorks()) GTEST_SKIP() << "the fault preload cannot be loaded in this build";
  HostChild holder =
      StartHost({"set", P("l2"), "DESCRIPTION", "held"}, WithEnv(tolvik_test::FaultEnvironment("rename:pause:*")));
  std::string said;
  ASSERT_TRUE(WaitForError(holder, "tolvik-faults: paused before rename", &said)) << said;

  HostRun waiter = RunHost({"set", real, "TEMPERATURE", "5"}, WithEnv({"TOLVIK_LOCK_WAIT=0.2"}));
  EXPECT_EQ(waiter.status, 2);
  EXPECT_NE(waiter.err.find(real + ": " + kBusy), std::string::npos) << waiter.err;
  EXPECT_NE(waiter.err.find("tolvik-host set, process " + std::to_string(holder.pid)), std::string::npos)
      << waiter.err;
  EXPECT_EQ(waiter.err.find('\n'), waiter.err.size() - 1) << waiter.err;

  // On a terminal the waiter says first that it waits, and how long.
  HostRun watched = tolvik_test::RunHostOnTerminal({"set", P("l1"), "TEMPERATURE", "5"}, {}, {"TOLVIK_LOCK_WAIT=0.3"});
  EXPECT_EQ(watched.status, 2);
  EXPECT_NE(watched.out.find("waiting up to 0.3 s"), std::string::npos) << watched.out;
  EXPECT_NE(watched.out.find("gave up"), std::string::npos) << watched.out;

  // Killed in the window before its rename: the old file, its temporary file
  // left; the lock died with it, so the next run does not wait at all.
  EXPECT_EQ(FinishHost(holder, SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(Read(real), before);
  EXPECT_EQ(TempFiles(P("data")).size(), 1u);
  HostRun next = RunHost({"set", P("l2"), "TEMPERATURE", "6"}, WithEnv({"TOLVIK_LOCK_WAIT=0"}));
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(ValueOf(real, "TEMPERATURE"), "6");
  EXPECT_TRUE(TempFiles(P("data")).empty());
  EXPECT_TRUE(fs::is_symlink(P("l1")) && fs::is_symlink(P("l2")));
  EXPECT_EQ(fs::read_symlink(P("l2")), "l1");
  // Nothing was written beside the links: the lock and the save are the file's.
  EXPECT_FALSE(fs::exists(P(".l2.lock")) || fs::exists(P(".l1.lock")));
  EXPECT_TRUE(fs::exists(P("data/.real.json.lock")));
}

TEST_F(StreamLockProcessTest, WaiterLearnsThatAQuestionIsWaiting) {
  const std::string s = Stream(P("s.json"), {"BASE STREAM", "TEMPERATURE"});
  HostChild holder = tolvik_test::StartHostOnTerminal({"set", s, "BASE STREAM", "S-2"});
  std::string shown;
  ASSERT_TRUE(WaitForError(holder, "[y/N]", &shown)) << shown;

  HostRun waiter = RunHost({"set", s, "TEMPERATURE", "5"}, WithEnv({"TOLVIK_LOCK_WAIT=0"}));
  EXPECT_EQ(waiter.status, 2);
  EXPECT_NE(waiter.err.find("a question is waiting on a terminal"), std::string::npos) << waiter.err;

  ASSERT_EQ(write(holder.err, "y\n", 2), 2);
  EXPECT_TRUE(WaitForError(holder, "saved", &shown)) << shown;
  EXPECT_EQ(FinishHost(holder), 0);
  EXPECT_EQ(ValueOf(s, "BASE STREAM"), "$S-2");
}

}  // namespace
