// The stream lock used as a server would: from many threads in one process,
// each acquisition with a lock object of its own.
#include "stream_lock.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using tolvik_host::StreamLock;
using tolvik_host::StreamLockOptions;

// Counts the entries of /proc/self/fd. The count takes in "." and ".." and the descriptor opendir
// itself uses, which add the same to both counts of the test, so only the difference between two
// counts means anything.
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
  const size_t before = OpenDescriptors();

  std::atomic<int> inside{0}, overlaps{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // Nothing in the loop calls Release, so the lock's destruction at the end of each round
        // must give it back, or the 400 turns (8 threads of 50) would run into the five minute
        // limit.
        StreamLock lock;
        if (!lock.Acquire(file, "s.json", Waiting(std::chrono::minutes(5))).ok()) {
          ++failures;
          continue;
        }
        // exchange returns what was there: 1 means another thread is still between this line and
        // store(0), that is, two hold the lock at once. The yield gives the others a chance to run
        // in that stretch.
        if (inside.exchange(1) != 0) ++overlaps;
        std::this_thread::yield();
        // Cleared while the lock is still held. After the release, the next holder could find the
        // 1 of this round and count an overlap.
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
  StreamLock holder;
  ASSERT_TRUE(holder.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0))).ok());
  ASSERT_TRUE(holder.Publish("a question is waiting in the page").ok());

  std::vector<std::string> told;
  StreamLockOptions options = Waiting(std::chrono::milliseconds(100));
  options.onWait = [&](const std::string& note) { told.push_back(note); };
  StreamLock waiter;
  tolvik_host::Status s = waiter.Acquire(file, "s.json", options);
  EXPECT_FALSE(s.ok());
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
  EXPECT_TRUE(waiter.Acquire(file, "s.json", Waiting(std::chrono::minutes(5))).ok());
  release.join();
  EXPECT_FALSE(waiter.stale());
  // The waiter holds the lock now and has published nothing, so the refusal must not carry the
  // first holder's note.
  StreamLock third;
  s = third.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0)));
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message().find("question"), std::string::npos) << "the released holder's note stayed: " << s.message();
}

TEST(StreamLock, HolderThatDiesHoldingTheLockLeavesItStaleNotTaken) {
  tolvik_test::TempDir dir;
  const std::string file = dir.File("s.json");
  tolvik_test::WriteFile(file, "{}");
  const pid_t child = fork();
  if (child == 0) {
    StreamLock lock;
    // _exit ends the child without running destructors, so the lock object's own cleanup does not
    // happen either. The exit code tells the parent whether the child did get the lock.
    _exit(lock.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0))).ok() ? 0 : 1);  // no Release
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  StreamLock next;
  ASSERT_TRUE(next.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0))).ok());
  EXPECT_TRUE(next.stale());
  // An orderly Release clears the stale state: the same object gets the lock again and no longer
  // reports it.
  next.Release();
  ASSERT_TRUE(next.Acquire(file, "s.json", Waiting(std::chrono::milliseconds(0))).ok());
  EXPECT_FALSE(next.stale());
}

}  // namespace
