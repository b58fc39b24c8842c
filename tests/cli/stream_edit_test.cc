// tolvik-host editing stream files as processes do: killed in the middle of
// saves, and on files kept in ways a save must respect (links, modes, owners)
// or refuse (hard links, read-only files, files that are not regular or are
// too large). The stream lock's tests, many editors on one file among them,
// are in tests/edit/stream_lock_test.cc.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fault_preload.h"
#include "support/host_process.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::FinishHost;
using tolvik_test::HostChild;
using tolvik_test::HostRun;
using tolvik_test::HostRunOptions;
using tolvik_test::RunHost;
using tolvik_test::StartHost;

using tolvik_test::WithEnv;

using StreamEditTest = tolvik_test::StreamFileTest;

// A large stream, so that a save takes long enough to be hit.
std::string BigStream(const std::string& path) {
  std::vector<std::string> names = {"DESCRIPTION", "TEMPERATURE"};
  for (int i = 0; i < 10000; ++i) names.push_back("SLOT " + std::to_string(i));
  return tolvik_test::WriteEmptyStream(path, names);
}

TEST_F(StreamEditTest, KilledInTheWindowBeforeTheRenameLeavesTheOldFileAndNoLock) {
  if (!tolvik_test::FaultInjectionWorks()) GTEST_SKIP() << "the fault preload cannot be loaded in this build";
  const std::string s = BigStream(P("big.json"));
  // The save's new version is written and synced in its temporary file when
  // its rename aborts the process (the fault preload's rule).
  const std::string before = Read(s);
  HostRun aborted =
      RunHost({"set", s, "DESCRIPTION", "aborted"}, WithEnv(tolvik_test::FaultEnvironment("rename:abort:*/big.json")));
  EXPECT_NE(aborted.status, 0);
  EXPECT_TRUE(Read(s) == before) << "the file changed";  // no diff of a megabyte
  EXPECT_EQ(TempFiles(dir_).size(), 1u);
  // The next edit does not wait for the dead holder, and sweeps its leftovers.
  HostRun next = RunHost({"set", s, "TEMPERATURE", "1"}, WithEnv({"TOLVIK_LOCK_WAIT=0"}));
  EXPECT_EQ(next.status, 0) << "a lock was left: " << next.err;
  EXPECT_TRUE(TempFiles(dir_).empty());
  EXPECT_EQ(ValueOf(s, "TEMPERATURE"), "1");
}

TEST_F(StreamEditTest, KilledSavesLeaveTheOldOrTheNewFileAndNoLock) {
  const std::string s = BigStream(P("big.json"));
  auto nextSaveCleansUp = [&](const std::string& value) {
    HostRun run = RunHost({"set", s, "TEMPERATURE", value}, WithEnv({"TOLVIK_LOCK_WAIT=0"}));
    EXPECT_EQ(run.status, 0) << "a lock was left: " << run.err;
    EXPECT_TRUE(TempFiles(dir_).empty());
  };

  // At moments spread over a whole run, the longest of three (a run's time
  // varies on a busy machine, and more under a sanitizer).
  std::chrono::steady_clock::duration whole{};
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunHost({"set", s, "DESCRIPTION", "timed"}).status, 0);
    whole = std::max(whole, std::chrono::steady_clock::now() - start);
  }
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> jitter(0, 1);
  constexpr int kKills = 12;
  int old = 0, fresh = 0;
  for (int i = 0; i < kKills; ++i) {
    const std::string before = Read(s);
    const std::string value = "kill " + std::to_string(i);
    HostChild child = StartHost({"set", s, "DESCRIPTION", value});
    std::this_thread::sleep_for(whole * 1.2 * ((i + jitter(random)) / kKills));
    FinishHost(child, SIGKILL);
    const std::string after = Read(s);
    if (after == before) {
      ++old;
    } else {
      EXPECT_EQ(ValueOf(s, "DESCRIPTION"), value) << "neither the old file nor the new one";
      ++fresh;
    }
    nextSaveCleansUp(std::to_string(i));
  }
  EXPECT_GT(old, 0);
  EXPECT_GT(fresh, 0);
}

// A unix socket bound at path.
void BindSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

TEST_F(StreamEditTest, FilesASaveCannotKeepAreRefusedBeforeTheHook) {
  const auto stream = [&] { return Stream(P("s.json"), {"BASE STREAM"}); };
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the path to edit
    const char* message;
    bool showRefused;  // show refuses it too (it only reads)
  };
  const std::vector<Case> cases = {
      {"hard link", [&] { const std::string s = stream(); fs::create_hard_link(s, P("t.json")); return s; },
       "the file has 2 hard links", false},
      {"mode 444", [&] { const std::string s = stream(); chmod(s.c_str(), 0444); return s; },
       "the file is read-only (mode 0444)", false},
      {"FIFO", [&] { mkfifo(P("fifo").c_str(), 0644); return P("fifo"); }, "not a regular file (a FIFO)", true},
      {"/dev/null", [] { return std::string("/dev/null"); }, "(a character device)", true},
      {"/dev/zero", [] { return std::string("/dev/zero"); }, "(a character device)", true},
      {"directory", [&] { fs::create_directory(P("d")); return P("d"); }, "(a directory)", true},
      {"socket", [&] { BindSocket(P("sock")); return P("sock"); }, "(a socket)", true},
      {"oversize", [&] { const std::string s = stream(); fs::resize_file(s, (uint64_t{256} << 20) + 1); return s; },
       "more than the 256 MiB that a stream file may hold", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    const std::string path = c.make();
    const bool regular = fs::is_regular_file(path);
    const std::string before = regular && fs::file_size(path) < 4096 ? Read(path) : "";

    // A program that waits on a FIFO or reads a device without end fails the
    // test instead of hanging it.
    HostRunOptions bounded;
    bounded.timeoutSeconds = 30;
    HostRun set = RunHost({"set", path, "BASE STREAM", "S-2"}, bounded);
    EXPECT_EQ(set.status, 2);
    EXPECT_NE(set.err.find(path + ": "), std::string::npos) << set.err;
    EXPECT_NE(set.err.find(c.message), std::string::npos) << set.err;
    EXPECT_EQ(set.out, "") << "the hook ran or asked";
    if (!before.empty()) {
      EXPECT_EQ(Read(path), before);
    }
    EXPECT_TRUE(TempFiles(dir_).empty());

    HostRun show = RunHost({"show", path}, bounded);
    EXPECT_EQ(show.status, c.showRefused ? 2 : 0) << show.err;
    if (c.showRefused) {
      EXPECT_NE(show.err.find(c.message), std::string::npos) << show.err;
    }
  }
}

TEST_F(StreamEditTest, ModeOwnerAndGroupAreKept) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  const std::string s = Stream(P("s.json"), {"TEMPERATURE"});
  ASSERT_EQ(chown(s.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(s.c_str(), 0640), 0);
  HostRun run = RunHost({"set", s, "TEMPERATURE", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat st;
  ASSERT_EQ(stat(s.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ValueOf(s, "TEMPERATURE"), "5");

  // Another user may write the file but could not keep it root's: refused.
  ASSERT_EQ(chown(s.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(s.c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const std::string before = Read(s);
  HostRunOptions nobody;
  nobody.asNobody = true;
  HostRun other = RunHost({"set", s, "TEMPERATURE", "6"}, nobody);
  if (other.status == tolvik_test::kCannotDropRoot) GTEST_SKIP() << "cannot run the program as nobody";
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("belongs to another user"), std::string::npos) << other.err;
  EXPECT_EQ(Read(s), before);
}

}  // namespace
