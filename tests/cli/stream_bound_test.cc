// tolvik-host's edits bound to the files that they locked and read: files
// changed by others while a question waits (mode, link, replacement, the lock
// file removed, the folder moved), a symbolic link swapped in between the check
// and the read, lock files that are not the stream's own, a reader who would
// hold the lock, names and attributes that a save cannot get past, a failed
// folder sync, the leftovers of a killed save after a power loss, and texts
// that would exhaust memory or could not be read back. Every case runs the
// program on real files; the multi-user cases run it as two users of a shared
// sticky folder, with the hostile files made by root.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fault_preload.h"
#include "support/host_process.h"
#include "support/stream_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tolvik_test::FinishHost;
using tolvik_test::HostChild;
using tolvik_test::HostRun;
using tolvik_test::HostRunOptions;
using tolvik_test::RunHost;
using tolvik_test::WaitForError;
using tolvik_test::WithEnv;

using StreamBoundTest = tolvik_test::StreamFileTest;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif

constexpr const char kAnswerLost[] = "the answer to the question was not saved";

// Everything a child still writes, then its exit status.
int Finish(HostChild& child, std::string& output) {
  WaitForError(child, std::string(1, '\0'), &output);
  return FinishHost(child);
}

uid_t InodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Who edits: the test's own user, or (uid >= 0) another one, whom the files
// that the test makes for the edit are given to.
struct Editor {
  long uid = -1, gid = -1;
  void Own(const std::string& path) const {
    if (uid >= 0) {
      EXPECT_EQ(lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0) << path;
    }
  }
  HostRunOptions Options() const {
    HostRunOptions options = WithEnv({"TOLVIK_LOCK_WAIT=0"});
    options.uid = uid;
    options.gid = gid;
    return options;
  }
};

// A change that another program makes to the folder while tolvik-host waits
// for the answer to BaseStreamUpdate's question, and what must hold after the
// answer: every case fails where the save goes by the names alone.
void CheckChangesMadeWhileAQuestionWaits(const std::string& dir, const Editor& editor) {
  struct Case {
    const char* what;
    std::function<void(const std::string& proj, const std::string& s)> change;
    int status;
    const char* said;
    std::function<void(const std::string& proj, const std::string& s)> check;
  };
  const std::string colleague = "colleague";
  const std::vector<Case> cases = {
      {"chmod 600", [](const std::string&, const std::string& s) { chmod(s.c_str(), 0600); }, 0, "saved",
       [](const std::string&, const std::string& s) {
         struct stat st;
         ASSERT_EQ(stat(s.c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u) << "the mode of the file was undone";
         EXPECT_EQ(tolvik_test::SlotValueIn(s, "BASE STREAM"), "$S-9");
       }},
      {"a hard link", [](const std::string& proj, const std::string& s) { fs::create_hard_link(s, proj + "/t.json"); },
       2, "the file got another hard link since it was read",
       [](const std::string& proj, const std::string& s) {
         EXPECT_EQ(InodeOf(s), InodeOf(proj + "/t.json")) << "the links were split";
         EXPECT_EQ(tolvik_test::SlotValueIn(s, "BASE STREAM"), "");
       }},
      {"replaced by another program",
       [&](const std::string& proj, const std::string& s) {
         tolvik_test::WriteEmptyStream(proj + "/new.json", {"BASE STREAM", "DESCRIPTION", "OTHER"});
         editor.Own(proj + "/new.json");
         fs::rename(proj + "/new.json", s);
       },
       2, "another program replaced the file",
       [](const std::string&, const std::string& s) { EXPECT_EQ(tolvik_test::SlotValueIn(s, "OTHER"), ""); }},
      {"its lock file removed, and a second editor let in",
       [&](const std::string& proj, const std::string& s) {
         fs::remove(proj + "/.s.json.lock");
         HostRun second = RunHost({"set", s, "DESCRIPTION", colleague}, editor.Options());
         EXPECT_EQ(second.status, 0) << second.err;
       },
       2, "was removed or replaced while this edit held it",
       [&](const std::string&, const std::string& s) {
         EXPECT_EQ(tolvik_test::SlotValueIn(s, "DESCRIPTION"), colleague) << "the second editor's edit was lost";
         EXPECT_EQ(tolvik_test::SlotValueIn(s, "BASE STREAM"), "");
       }},
      {"its folder moved, a copy put in its place and edited by a colleague",
       [&](const std::string& proj, const std::string& s) {
         fs::rename(proj, proj + "-old");
         fs::create_directory(proj);
         editor.Own(proj);
         fs::copy_file(proj + "-old/s.json", s);
         editor.Own(s);
         HostRun second = RunHost({"set", s, "DESCRIPTION", colleague}, editor.Options());
         EXPECT_EQ(second.status, 0) << second.err;
       },
       0, "-old/s.json",
       [&](const std::string& proj, const std::string& s) {
         EXPECT_EQ(tolvik_test::SlotValueIn(s, "DESCRIPTION"), colleague) << "the colleague's edit was lost";
         EXPECT_EQ(tolvik_test::SlotValueIn(s, "BASE STREAM"), "");
         EXPECT_EQ(tolvik_test::SlotValueIn(proj + "-old/s.json", "BASE STREAM"), "$S-9");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
    const std::string proj = dir + "/proj";
    fs::create_directory(proj);
    editor.Own(proj);
    const std::string s = tolvik_test::WriteEmptyStream(proj + "/s.json", {"BASE STREAM", "DESCRIPTION"});
    chmod(s.c_str(), 0644);
    editor.Own(s);
    HostChild child = tolvik_test::StartHostOnTerminalAs({"set", s, "BASE STREAM", "S-9"}, editor.uid, editor.gid);
    std::string shown;
    ASSERT_TRUE(WaitForError(child, "[y/N]", &shown)) << shown;
    c.change(proj, s);
    ASSERT_EQ(write(child.err, "y\n", 2), 2);
    std::string said;
    EXPECT_EQ(Finish(child, said), c.status) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    if (c.status != 0) {
      EXPECT_NE(said.find(kAnswerLost), std::string::npos) << said;
    }
    c.check(proj, s);
    EXPECT_TRUE(tolvik_test::TempFilesIn(proj).empty());
  }
}

TEST_F(StreamBoundTest, ChangesMadeWhileAQuestionWaitsAreRefusedOrFollowedNeverUndone) {
  CheckChangesMadeWhileAQuestionWaits(dir_, Editor{});
}

TEST_F(StreamBoundTest, AStreamSwappedForASymbolicLinkBetweenTheCheckAndTheReadIsRefused) {
  if (!tolvik_test::FaultInjectionWorks()) GTEST_SKIP() << "the fault preload cannot be loaded in this build";
  const std::string s = Stream(P("s.json"), {"DESCRIPTION"});
  const std::string secret = Stream(P("secret.json"), {"SECRET"});
  const std::string before = Read(secret);
  // The edit stops after its checks, just before it opens the stream to read.
  HostChild editor = tolvik_test::StartHost({"set", s, "DESCRIPTION", "x"},
                                            WithEnv(tolvik_test::FaultEnvironment("open:stop*1:*/s.json")));
  std::string said;
  ASSERT_TRUE(WaitForError(editor, "tolvik-faults: stopped before open", &said)) << said;
  ASSERT_TRUE(tolvik_test::WaitUntilStopped(editor));
  fs::remove(s);
  fs::create_symlink("secret.json", s);
  kill(editor.pid, SIGCONT);
  EXPECT_EQ(Finish(editor, said), 2) << said;
  EXPECT_NE(said.find("a symbolic link"), std::string::npos) << said;
  EXPECT_TRUE(fs::is_symlink(s)) << "the link was saved over as a regular file";
  EXPECT_EQ(Read(secret), before);
  EXPECT_TRUE(TempFiles(dir_).empty());
}

TEST_F(StreamBoundTest, AFailedSyncFailsTheSaveAndAFailedFolderSyncAfterTheRenameIsReportedNotDurable) {
  if (!tolvik_test::FaultInjectionWorks()) GTEST_SKIP() << "the fault preload cannot be loaded in this build";
  const std::string s = Stream(P("s.json"), {"DESCRIPTION"});
  // The new version's own sync failing fails the save: nothing in place.
  HostRun unsynced =
      RunHost({"set", s, "DESCRIPTION", "zero"}, WithEnv(tolvik_test::FaultEnvironment("fsync:fail=EIO:*/.s.json.tmp-*")));
  EXPECT_EQ(unsynced.status, 2);
  EXPECT_NE(unsynced.err.find(s + ": cannot save: cannot sync: Input/output error"), std::string::npos) << unsynced.err;
  EXPECT_EQ(ValueOf(s, "DESCRIPTION"), "");
  EXPECT_TRUE(TempFiles(dir_).empty());

  // Only the folder's own sync fails: its path exactly, not the files in it.
  const auto rules = tolvik_test::FaultEnvironment("fsync:fail=EIO:" + dir_);
  HostRun text = RunHost({"set", s, "DESCRIPTION", "one"}, WithEnv(rules));
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.err.find(s + ": saved, but"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("Input/output error"), std::string::npos) << text.err;
  EXPECT_NE(text.err.find("may not survive a power loss"), std::string::npos) << text.err;
  EXPECT_EQ(ValueOf(s, "DESCRIPTION"), "one");

  HostRun json = RunHost({"--json", "set", s, "DESCRIPTION", "two"}, WithEnv(rules));
  EXPECT_EQ(json.status, 2);
  const nlohmann::json outcome = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(outcome.is_discarded()) << json.out;
  EXPECT_EQ(outcome["saved"], true);
  EXPECT_EQ(outcome["durable"], false);
  EXPECT_NE(json.err.find("may not survive a power loss"), std::string::npos) << json.err;
  EXPECT_EQ(ValueOf(s, "DESCRIPTION"), "two");

  HostRun clean = RunHost({"--json", "set", s, "DESCRIPTION", "three"});
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(nlohmann::json::parse(clean.out)["durable"], true);
}

TEST_F(StreamBoundTest, TheLeftoversOfAKilledSaveAreSweptAfterAPowerLossTookTheLocksMark) {
  if (!tolvik_test::FaultInjectionWorks()) GTEST_SKIP() << "the fault preload cannot be loaded in this build";
  const std::string s = Stream(P("s.json"), {"DESCRIPTION"});
  ASSERT_EQ(RunHost({"set", s, "DESCRIPTION", "first"}).status, 0);
  HostRun killed = RunHost({"set", s, "DESCRIPTION", "killed"}, WithEnv(tolvik_test::FaultEnvironment("rename:abort:*/s.json")));
  EXPECT_NE(killed.status, 0);
  ASSERT_EQ(TempFiles(dir_).size(), 1u);

  // As the disk holds them after a power loss: the lock file's mark, never
  // synced, back to "released", and the file last written before the start.
  const std::string lock = P(".s.json.lock");
  {
    std::fstream mark(lock, std::ios::in | std::ios::out | std::ios::binary);
    mark.seekp(0);
    mark.put('0');
  }
  timespec wall, up;
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_BOOTTIME, &up);
  const timespec beforeStart = {wall.tv_sec - up.tv_sec - 3600, 0};
  const timespec times[2] = {beforeStart, beforeStart};
  ASSERT_EQ(utimensat(AT_FDCWD, lock.c_str(), times, 0), 0);

  HostRun next = RunHost({"set", s, "DESCRIPTION", "next"}, WithEnv({"TOLVIK_LOCK_WAIT=0"}));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_TRUE(TempFiles(dir_).empty()) << "the synced temporary file of the killed save stayed";
  EXPECT_EQ(ValueOf(s, "DESCRIPTION"), "next");
}

// Sets flag (FS_IMMUTABLE_FL, FS_APPEND_FL) on path, or clears it; false
// where the file system keeps no such attribute.
bool SetAttribute(const std::string& path, int flag, bool on) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | flag : flags & ~flag;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return done;
}

TEST_F(StreamBoundTest, NamesAndAttributesThatASaveCannotGetPastAreRefusedBeforeTheHook) {
  // The names of the lock file (name + 6 bytes) and of the temporary file
  // (name + 12) must fit in 255 bytes: 243 is the longest name that does.
  for (size_t length = 243; length <= 250; ++length) {
    SCOPED_TRACE(length);
    const std::string name = std::string(length - 5, 'n') + ".json";
    const std::string s = Stream(P(name), {"BASE STREAM"});
    const std::string before = Read(s);
    HostRun run = RunHost({"--answer", "yes", "set", s, "BASE STREAM", "S-2"});
    if (length == 243) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "") << "the hook ran";
      EXPECT_NE(run.err.find("give it a shorter name"), std::string::npos) << run.err;
      EXPECT_EQ(Read(s), before);
    }
    fs::remove(s);
    EXPECT_TRUE(TempFiles(dir_).empty());
  }

  if (geteuid() != 0) GTEST_SKIP() << "needs root to set the immutable and append-only attributes";
  struct Case {
    const char* what;
    bool folder;
    int flag;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"an immutable file", false, FS_IMMUTABLE_FL, "the file is immutable"},
      {"an append-only file", false, FS_APPEND_FL, "the file is append-only"},
      {"an immutable folder", true, FS_IMMUTABLE_FL, "its folder is immutable"},
      {"an append-only folder", true, FS_APPEND_FL, "its folder is append-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = P("attributes");
    fs::create_directory(folder);
    const std::string s = Stream(folder + "/s.json", {"BASE STREAM"});
    // The lock file is there already, as after any earlier edit.
    ASSERT_EQ(RunHost({"--answer", "yes", "set", s, "BASE STREAM", "S-1"}).status, 0);
    const std::string target = c.folder ? folder : s;
    if (!SetAttribute(target, c.flag, true)) GTEST_SKIP() << "the temporary folder's file system has no attributes";
    const std::string before = Read(s);
    HostRun run = RunHost({"--answer", "yes", "set", s, "BASE STREAM", "S-2"});
    SetAttribute(target, c.flag, false);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "") << "the hook ran";
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(Read(s), before);
    EXPECT_TRUE(TempFiles(folder).empty());
    fs::remove_all(folder);
  }
}

TEST_F(StreamBoundTest, ANulByteIsRefusedNotTakenForTheEndOfTheText) {
  // What follows it would be dropped by the next save.
  const std::string nul = P("nul.json");
  tolvik_test::WriteFile(nul, std::string(R"({"stream": "S", "slots": []})") + '\0' + R"({"stream": "T"})");
  const std::string before = Read(nul);
  HostRun set = RunHost({"set", nul, "DESCRIPTION", "x"});
  EXPECT_EQ(set.status, 2);
  EXPECT_NE(set.err.find(nul + ": holds a NUL byte (at offset 28)"), std::string::npos) << set.err;
  EXPECT_EQ(Read(nul), before);
}

TEST_F(StreamBoundTest, TextsThatWouldExhaustMemoryAreRefusedUnderAMemoryLimit) {
  if (kUnderSanitizer) GTEST_SKIP() << "the memory limits apply to a program without a sanitizer's reservations";
  HostRunOptions limited;
  limited.memoryLimit = 256 << 20;
  limited.timeoutSeconds = 60;
  // 8 MiB of "[": a frame per level would take some 650 MiB.
  const std::string deep = P("deep.json");
  tolvik_test::WriteFile(deep, R"({"stream": "S", "slots": [], "x": )" + std::string(8 << 20, '['));
  HostRun show = RunHost({"show", deep}, limited);
  EXPECT_EQ(show.status, 2) << show.err;
  EXPECT_NE(show.err.find("nested more than 64 deep"), std::string::npos) << show.err;

  // A stream larger than the memory left: refused with a message, no abort.
  const std::string big = P("big.json");
  tolvik_test::WriteFile(big, R"({"stream": "S", "slots": [{"name": "A", "value": ")" + std::string(96 << 20, 'v') +
                                  R"(", "tag": 0, "facets": ""}]})");
  limited.memoryLimit = 128 << 20;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", big}, std::vector<std::string>{"set", big, "A", "x"}}) {
    HostRun run = RunHost(args, limited);
    EXPECT_EQ(run.status, 2) << args[0] << ": " << run.err;
    EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
  }
}

TEST_F(StreamBoundTest, AStreamWhoseSavedTextCouldNotBeReadBackIsRefusedBeforeTheHook) {
  // Just under the read limit as compact JSON; the host's indented form of
  // the same slots is longer than the limit.
  const uint64_t limit = uint64_t{256} << 20;
  const std::string head = R"({"stream":"S","slots":[{"name":"DESCRIPTION","value":"","tag":0,"facets":""})";
  const std::string slotHead = R"(,{"name":"V","value":")", slotTail = R"(","tag":0,"facets":""})", tail = "]}";
  const size_t fill = limit - 40 - head.size() - slotHead.size() - slotTail.size() - tail.size();
  const std::string s = P("s.json");
  {
    std::ofstream out(s, std::ios::binary);
    out << head << slotHead << std::string(fill, 'v') << slotTail << tail;
  }
  const uintmax_t size = fs::file_size(s);
  ASSERT_LE(size, limit);
  const auto written = fs::last_write_time(s);
  HostRunOptions bounded;
  bounded.timeoutSeconds = 120;
  HostRun run = RunHost({"set", s, "DESCRIPTION", "x"}, bounded);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "") << "the edit was made";
  EXPECT_NE(run.err.find("could not be read again"), std::string::npos) << run.err;
  EXPECT_EQ(fs::file_size(s), size);
  EXPECT_EQ(fs::last_write_time(s), written);
  EXPECT_TRUE(TempFiles(dir_).empty());
}

// Two users of a shared sticky folder that anyone may write, as on /tmp; root
// makes the hostile files. Skipped unless run as root.
class SharedFolderTest : public ::testing::Test {
 protected:
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
  };

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to create the users and run as them";
    if (!UserNamed("tolvik-test-a", a_) || !UserNamed("tolvik-test-b", b_)) GTEST_SKIP() << "cannot create the users";
    ASSERT_EQ(chmod(dir_.c_str(), 01777), 0);
  }

  // The user of that name, created when missing: one test process at a
  // time, since the tests run in parallel.
  static bool UserNamed(const std::string& name, User& user) {
    const int guard = open("/tmp/tolvik-test-users.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (guard >= 0) flock(guard, LOCK_EX);
    const bool found = FindOrAddUser(name, user);
    if (guard >= 0) close(guard);
    return found;
  }

  static bool FindOrAddUser(const std::string& name, User& user) {
    for (int tries = 0; tries < 2; ++tries) {
      if (const passwd* entry = getpwnam(name.c_str())) {
        user = {entry->pw_uid, entry->pw_gid};
        return true;
      }
      const std::string add = "useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + name +
                              " >/dev/null 2>&1";
      if (std::system(add.c_str()) != 0 && getpwnam(name.c_str()) == nullptr) return false;
    }
    return false;
  }

  static HostRunOptions As(const User& user) {
    HostRunOptions options;
    options.uid = user.uid;
    options.gid = user.gid;
    options.env = {"TOLVIK_LOCK_WAIT=0"};
    return options;
  }

  // A file of user's with content and mode, made by root.
  static std::string Owned(const std::string& path, const User& user, const std::string& content, mode_t mode) {
    tolvik_test::WriteFile(path, content);
    EXPECT_EQ(chown(path.c_str(), user.uid, user.gid), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // A's stream in the shared folder.
  std::string AsStream() const {
    const std::string s = tolvik_test::WriteEmptyStream(scratch_.File("s.json"), {"DESCRIPTION"});
    EXPECT_EQ(chown(s.c_str(), a_.uid, a_.gid), 0);
    EXPECT_EQ(chmod(s.c_str(), 0644), 0);
    return s;
  }

  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
  User a_, b_;
};

TEST_F(SharedFolderTest, ALockFileThatIsNotTheStreamsOwnIsRefusedAndNothingIsWrittenIntoIt) {
  const User root{0, 0};
  struct Case {
    const char* what;
    std::function<std::string()> make;  // the file that the lock file's name reaches
    bool byRoot;                        // root edits A's stream, else A does
    const char* said;
  };
  const std::string lock = scratch_.File(".s.json.lock");
  const std::vector<Case> cases = {
      {"a hard link to A's notes", [&] {
         const std::string notes = Owned(scratch_.File("notes.txt"), a_, "A's notes\n", 0644);
         fs::create_hard_link(notes, lock);
         return notes;
       }, false, "has 2 hard links"},
      {"a hard link to a file of root's only, root editing", [&] {
         const std::string secret = Owned(scratch_.File("secret"), root, "root's secret\n", 0600);
         fs::create_hard_link(secret, lock);
         return secret;
       }, true, "has 2 hard links"},
      {"B's lock file", [&] { return Owned(lock, b_, "B's\n", 0666); }, false, "belongs to another user"},
      {"B's lock file, root editing", [&] { return Owned(lock, b_, "B's\n", 0666); }, true, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    const std::string s = AsStream();
    const std::string reached = c.make();
    const std::string before = tolvik_test::ReadFile(reached), stream = tolvik_test::ReadFile(s);
    HostRunOptions options = As(c.byRoot ? root : a_);
    if (c.byRoot) options.uid = -1;
    HostRun run = RunHost({"set", s, "DESCRIPTION", "x"}, options);
    ASSERT_NE(run.status, tolvik_test::kCannotDropRoot);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("its lock file " + lock + " " + c.said), std::string::npos) << run.err;
    EXPECT_EQ(tolvik_test::ReadFile(reached), before) << "the lock file was written";
    EXPECT_EQ(tolvik_test::ReadFile(s), stream);
  }
}

TEST_F(SharedFolderTest, AReaderOfTheStreamCannotHoldItsLock) {
  const std::string s = AsStream();
  // A lock file as earlier versions made it: the stream's mode, readable by all.
  const std::string lock = Owned(scratch_.File(".s.json.lock"), a_, std::string(201, '\0'), 0644);
  ASSERT_EQ(RunHost({"set", s, "DESCRIPTION", "first"}, As(a_)).status, 0);
  struct stat st;
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // B, who may read the stream, tries to take and keep its lock.
  int told[2];
  ASSERT_EQ(pipe(told), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    char held = 'n';
    if (setgroups(0, nullptr) == 0 && setgid(b_.gid) == 0 && setuid(b_.uid) == 0) {
      const int fd = open(lock.c_str(), O_RDONLY);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) held = 'y';
    }
    if (write(told[1], &held, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char held = '?';
  ASSERT_EQ(read(told[0], &held, 1), 1);
  HostRun edit = RunHost({"set", s, "DESCRIPTION", "second"}, As(a_));
  kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
  close(told[0]);
  close(told[1]);
  EXPECT_EQ(held, 'n') << "B held the lock";
  EXPECT_EQ(edit.status, 0) << edit.err;
  EXPECT_EQ(tolvik_test::SlotValueIn(s, "DESCRIPTION"), "second");
}

TEST_F(SharedFolderTest, ChangesMadeWhileAQuestionWaitsAreRefusedOrFollowedForAUserToo) {
  CheckChangesMadeWhileAQuestionWaits(dir_, Editor{static_cast<long>(a_.uid), static_cast<long>(a_.gid)});
}

}  // namespace
