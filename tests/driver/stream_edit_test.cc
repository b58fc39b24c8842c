// tolvik-host editing stream files as processes do: many at once on one file,
// killed in the middle of saves, and on files kept in ways a save must
// respect (links, modes, owners) or refuse (hard links, read-only files, files
// that are not regular or are too large).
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

#include "host_process.h"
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
using tolvik_test::WaitForError;

constexpr const char kBusy[] = "another program is editing it";

HostRunOptions WithEnv(std::vector<std::string> env) {
  HostRunOptions options;
  options.env = std::move(env);
  return options;
}

class StreamEditTest : public ::testing::Test {
 protected:
  std::string P(const std::string& name) const { return scratch_.File(name); }
  static std::string Read(const std::string& path) { return tolvik_test::ReadFile(path); }
  // Writes a stream of the named slots, all empty, to path.
  static std::string Stream(const std::string& path, const std::vector<std::string>& names) {
    json slots = json::array();
    for (const std::string& name : names) slots.push_back({{"name", name}, {"value", ""}, {"tag", 0}, {"facets", ""}});
    std::ofstream(path, std::ios::binary) << json{{"stream", "S-1"}, {"slots", slots}}.dump(1);
    return path;
  }
  static std::string ValueOf(const std::string& path, const std::string& slot) {
    const json doc = json::parse(Read(path), nullptr, false);
    if (doc.is_discarded()) return "<not JSON>";
    for (const json& s : doc["slots"])
      if (s["name"] == slot) return s["value"];
    return "<no slot>";
  }
  static std::vector<std::string> TempFiles(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename();
      if (name.find(".tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
};

TEST_F(StreamEditTest, ParallelRunsOnOneFileKeepEveryEdit) {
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

TEST_F(StreamEditTest, BusyStreamMakesAWaiterGiveUpNamingTheHolder) {
  // The holder edits through a chain of links, the waiters name the file
  // itself or the first link: all of them are one stream, one lock.
  ASSERT_EQ(mkdir(P("data").c_str(), 0755), 0);
  const std::string real = Stream(P("data/real.json"), {"DESCRIPTION", "TEMPERATURE"});
  fs::create_symlink("data/real.json", P("l1"));
  fs::create_symlink("l1", P("l2"));
  const std::string before = Read(real);

  HostChild holder = StartHost({"set", P("l2"), "DESCRIPTION", "held"},
                               WithEnv({"TOLVIK_HOST_SAVE_FAULT=pause-before-rename"}));
  std::string said;
  ASSERT_TRUE(WaitForError(holder, "paused before renaming", &said)) << said;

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

TEST_F(StreamEditTest, WaiterLearnsThatAQuestionIsWaiting) {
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

TEST_F(StreamEditTest, KilledSavesLeaveTheOldOrTheNewFileAndNoLock) {
  // A large stream, so that a save takes long enough to be hit.
  std::vector<std::string> names = {"DESCRIPTION", "TEMPERATURE"};
  for (int i = 0; i < 10000; ++i) names.push_back("SLOT " + std::to_string(i));
  const std::string s = Stream(P("big.json"), names);

  auto nextSaveCleansUp = [&](const std::string& value) {
    HostRun run = RunHost({"set", s, "TEMPERATURE", value}, WithEnv({"TOLVIK_LOCK_WAIT=0"}));
    EXPECT_EQ(run.status, 0) << "a lock was left: " << run.err;
    EXPECT_TRUE(TempFiles(dir_).empty());
  };

  // Inside the window between the temporary file and the rename.
  std::string before = Read(s);
  HostRun aborted = RunHost({"set", s, "DESCRIPTION", "aborted"},
                            WithEnv({"TOLVIK_HOST_SAVE_FAULT=abort-before-rename"}));
  EXPECT_NE(aborted.status, 0);
  EXPECT_TRUE(Read(s) == before) << "the file changed";  // no diff of a megabyte
  EXPECT_EQ(TempFiles(dir_).size(), 1u);
  nextSaveCleansUp("1");

  // At moments spread over a whole run.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunHost({"set", s, "DESCRIPTION", "timed"}).status, 0);
  const auto whole = std::chrono::steady_clock::now() - start;
  std::mt19937 random(12345);
  std::uniform_real_distribution<double> jitter(0, 1);
  constexpr int kKills = 12;
  int old = 0, fresh = 0;
  for (int i = 0; i < kKills; ++i) {
    before = Read(s);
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
