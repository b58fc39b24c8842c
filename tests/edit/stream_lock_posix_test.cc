// The stream lock between tolvik-host processes where POSIX shows it: a
// holder killed holding it, editors of one stream through a chain of links,
// a waiter on a terminal.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "edit/os_files.h"
#include "edit/stream_lock.h"
#include "stream_lock_fixture.h"
#include "support/fault_preload.h"
#include "support/host_process.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvik_host::StreamLock;
using tolvik_host::StreamLockOptions;
using tolvik_test::FinishHost;
using tolvik_test::HostChild;
using tolvik_test::HostRun;
using tolvik_test::InfoOf;
using tolvik_test::RunHost;
using tolvik_test::StartHost;
using tolvik_test::WaitForError;
using tolvik_test::Waiting;
using tolvik_test::WithEnv;

constexpr const char kBusy[] = "another program is editing it";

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


// tolvik-host processes on one stream file.
using StreamLockProcessTest = tolvik_test::StreamFileTest;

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
