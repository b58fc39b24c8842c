// The edit library's seam to the system (os_files.h) as the edit relies on
// it, on each system the build has an implementation for: a folder held open
// and followed when it is moved, a file's identity and links, the read-only
// state, the lock file's lock between two openings with the holder's record
// readable, a new version put in place whole or not at all, a new file and a
// rename that never replace one, a file appended to at its end, and a
// scratch file that leaves nothing behind.
#include "edit/os_files.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hostsdk/atomic_file.h"
#include "support/temp_dir.h"

namespace tolvik_host::os {
namespace {

namespace fs = std::filesystem;
using tolvik_test::ReadFile;
using tolvik_test::TempDir;
using tolvik_test::WriteFile;

// Sorted, because a folder gives its names in no set order and the tests compare whole lists.
std::vector<std::string> NamesIn(const Folder& folder) {
  std::vector<std::string> names;
  folder.VisitNames([&](std::string_view name) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

// ASSERT needs a function that returns void, so a failed Stat is only noted here and the test goes
// on with whatever info then holds.
FileInfo StatusOf(const std::string& path) {
  FileInfo info;
  EXPECT_TRUE(Stat(path, info).ok()) << path;
  return info;
}

// The full course of a replacement: the first step that fails ends it and its status is returned.
// Sync comes before Replace so that the name does not come to lead to a text the disk does not
// have yet.
Status PutNewVersion(const Folder& folder, const std::string& name, const std::string& text) {
  ReplacementFile replacement;
  Status s = replacement.Create(folder, name, Keeping());
  if (s.ok()) s = replacement.Write(text);
  if (s.ok()) s = replacement.Sync();
  if (s.ok()) s = replacement.Replace();
  return s;
}

TEST(OsFiles, AHeldFolderIsFollowedWhereverItIsMoved) {
  TempDir dir;
  fs::create_directory(dir.File("a"));
  WriteFile(dir.File("a/s.json"), "old");
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.File("a")).ok());
  // From here on the path that was opened no longer exists, so whatever succeeds through folder
  // below does so through the handle it holds.
  fs::rename(dir.File("a"), dir.File("b"));

  FileInfo info;
  ASSERT_TRUE(folder.InfoOf("s.json", info).ok());
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.size, 3u);
  const Status put = PutNewVersion(folder, "s.json", "new");
  ASSERT_TRUE(put.ok()) << put.message();
  EXPECT_EQ(ReadFile(dir.File("b/s.json")), "new");
  EXPECT_FALSE(fs::exists(dir.File("a")));
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"s.json"});  // no temporary file left
  Folder again;
  ASSERT_TRUE(folder.Reopen(again).ok());
  ASSERT_TRUE(again.InfoOf("s.json", info).ok());
  EXPECT_EQ(info.size, 3u);
}

TEST(OsFiles, AMovedFolderTellsWhereItNowIs) {
  TempDir dir;
  fs::create_directory(dir.File("a"));
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.File("a")).ok());
  fs::rename(dir.File("a"), dir.File("b"));
  std::string now;
  ASSERT_TRUE(folder.CurrentPath(now).ok());
  // Compares identities and not texts, since one folder can be reached by paths spelt differently.
  EXPECT_EQ(StatusOf(now).id, StatusOf(dir.File("b")).id) << now;
  Folder again;
  ASSERT_TRUE(folder.Reopen(again).ok());
  FileInfo info;
  ASSERT_TRUE(again.Info(info).ok());
  EXPECT_EQ(info.kind, FileKind::kDirectory);
  EXPECT_EQ(info.id, StatusOf(dir.File("b")).id);
}

TEST(OsFiles, AFilesIdentityAndLinksTellWhetherANameStillNamesIt) {
  TempDir dir;
  const std::string file = dir.File("s.json");
  WriteFile(file, "old");
  const FileInfo before = StatusOf(file);
  EXPECT_EQ(before.links, 1u);
  fs::create_hard_link(file, dir.File("t.json"));
  EXPECT_EQ(StatusOf(file).links, 2u);
  EXPECT_EQ(StatusOf(dir.File("t.json")).id, before.id);
  fs::remove(dir.File("t.json"));

  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()).ok());
  FileInfo byName;
  ASSERT_TRUE(folder.InfoOf("s.json", byName).ok());
  EXPECT_EQ(byName.id, before.id);
  EXPECT_EQ(byName.links, 1u);
  // The new text is written to another file that then takes the name, so the identity changes. A
  // holder of the old identity can tell by it that the name now leads elsewhere.
  ASSERT_TRUE(PutNewVersion(folder, "s.json", "new").ok());
  EXPECT_NE(StatusOf(file).id, before.id) << "the new version is another file";
  EXPECT_EQ(StatusOf(file).links, 1u);
}

TEST(OsFiles, AReadOnlyFileShowsNoWriteRight) {
  TempDir dir;
  const std::string file = dir.File("s.json");
  WriteFile(file, "{}");
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()).ok());
  EXPECT_TRUE(folder.CheckMayWrite("s.json").ok());
  EXPECT_NE(StatusOf(file).mode & 0200, 0u);

  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(StatusOf(file).mode & 0222, 0u);
  // Starts as true so that the false expected below must come from CheckMayWrite: the refusal is
  // due to the file's mode, not to the file system.
  bool readOnlyFileSystem = true;
  // The super user may write any file on POSIX, whatever its mode.
  if (!IsSuperUser()) {
    const Status s = folder.CheckMayWrite("s.json", &readOnlyFileSystem);
    EXPECT_EQ(s.code(), StatusCode::kDenied) << s.message();
    EXPECT_FALSE(readOnlyFileSystem);
  }
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(folder.CheckMayWrite("s.json").ok());
}

TEST(OsFiles, TheLockExcludesAnotherOpeningAndLeavesTheHoldersRecordReadable) {
  TempDir dir;
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()).ok());
  const FileInfo like = StatusOf(dir.path());
  // Both openings belong to one process, so the lock has to belong to the opening. A classic POSIX
  // fcntl lock, which belongs to the process, would let the second in.
  LockFile holder, waiter;
  ASSERT_TRUE(holder.Open(folder, ".s.json.lock", like).ok());
  EXPECT_TRUE(holder.created());
  EXPECT_TRUE(holder.writable());
  ASSERT_TRUE(waiter.Open(folder, ".s.json.lock", like).ok());
  EXPECT_FALSE(waiter.created());
  FileInfo lockInfo;
  ASSERT_TRUE(holder.Info(lockInfo).ok());
  EXPECT_EQ(lockInfo.kind, FileKind::kRegular);
  EXPECT_EQ(lockInfo.links, 1u);

  Status why;
  ASSERT_TRUE(holder.TryLock(why));
  ASSERT_TRUE(holder.Write(0, std::string("1a question is waiting") + '\0'));
  EXPECT_FALSE(waiter.TryLock(why));
  // An ok status beside a false result means that another holds the lock; an error in why would
  // mean that locking itself failed.
  EXPECT_TRUE(why.ok()) << why.message();
  EXPECT_EQ(waiter.Read(0, 23), std::string("1a question is waiting") + '\0');
  waiter.WaitForRelease(std::chrono::milliseconds(1));  // starts watching
  // No unlocking call is made: closing the file is what lets the lock go.
  holder.Close();
  waiter.WaitForRelease(std::chrono::milliseconds(1));
  EXPECT_TRUE(waiter.TryLock(why)) << why.message();
}

TEST(OsFiles, ANewVersionGoesInWholeOrNotAtAllAndLeavesNoTemporaryFile) {
  TempDir dir;
  WriteFile(dir.File("s.json"), "old");
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()).ok());
  {
    // Goes out of scope without Replace, and its destruction must remove the half-written file.
    // Until then the folder shows two names, s.json and the temporary one.
    ReplacementFile abandoned;
    ASSERT_TRUE(abandoned.Create(folder, "s.json", Keeping()).ok());
    ASSERT_TRUE(abandoned.Write("half").ok());
    EXPECT_EQ(NamesIn(folder).size(), 2u);
  }
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"s.json"});
  EXPECT_EQ(ReadFile(dir.File("s.json")), "old");

  ReplacementFile replacement;
  ASSERT_TRUE(replacement.Create(folder, "s.json", Keeping()).ok());
  ASSERT_TRUE(replacement.Write("new").ok());
  ASSERT_TRUE(replacement.Sync().ok());
  EXPECT_FALSE(replacement.replaced());
  ASSERT_TRUE(replacement.Replace().ok());
  EXPECT_TRUE(replacement.replaced());
  EXPECT_EQ(ReadFile(dir.File("s.json")), "new");
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"s.json"});
}

TEST(OsFiles, ANewFileAndARenameNeverReplaceAFileOfTheirName) {
  TempDir dir;
  fs::create_directory(dir.File("sub"));
  WriteFile(dir.File("s.json"), "stream");
  Folder folder, sub;
  ASSERT_TRUE(folder.Open(dir.path()).ok());
  ASSERT_TRUE(sub.Open(dir.File("sub")).ok());

  // A new file whose name is taken while it is written: refused, the other
  // file kept, and no temporary file left (which took the prefix of the
  // stream it was made for).
  ReplacementFile made;
  // With the last argument true, Replace refuses a name that exists instead of taking it over;
  // PutNewVersion leaves the argument out and does replace.
  ASSERT_TRUE(made.Create(folder, "new.json", Keeping(), "s.json", true).ok());
  ASSERT_TRUE(made.Write("made").ok());
  const std::vector<std::string> during = NamesIn(folder);
  ASSERT_EQ(during.size(), 3u);
  EXPECT_TRUE(hostsdk::IsTempFileOf("s.json", during[0])) << during[0];
  // The name is free at Create and taken only now, so the check has to be made in Replace.
  WriteFile(dir.File("new.json"), "meanwhile");
  const Status refused = made.Replace();
  EXPECT_EQ(refused.code(), StatusCode::kConflict) << refused.message();
  EXPECT_FALSE(made.replaced());
  EXPECT_EQ(ReadFile(dir.File("new.json")), "meanwhile");
  // made still exists here, so it is the refused Replace, not the destructor, that removed the
  // temporary file.
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"new.json", "s.json", "sub"}));

  fs::remove(dir.File("new.json"));
  ReplacementFile fresh;
  ASSERT_TRUE(fresh.Create(folder, "new.json", Keeping(), "", true).ok());
  ASSERT_TRUE(fresh.Write("made").ok());
  ASSERT_TRUE(fresh.Replace().ok());
  EXPECT_EQ(ReadFile(dir.File("new.json")), "made");

  const Status taken = folder.RenameWithoutReplacing("new.json", folder, "s.json");
  EXPECT_EQ(taken.code(), StatusCode::kConflict) << taken.message();
  EXPECT_EQ(taken.message(), "File exists");
  EXPECT_EQ(ReadFile(dir.File("s.json")), "stream");
  EXPECT_EQ(ReadFile(dir.File("new.json")), "made");
  ASSERT_TRUE(folder.RenameWithoutReplacing("new.json", folder, "renamed.json").ok());
  ASSERT_TRUE(folder.RenameWithoutReplacing("renamed.json", sub, "moved.json").ok());
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"s.json", "sub"}));
  EXPECT_EQ(ReadFile(dir.File("sub/moved.json")), "made");
  EXPECT_EQ(folder.RenameWithoutReplacing("missing.json", folder, "x.json").code(), StatusCode::kNotFound);
}

TEST(OsFiles, AnAppendFileGrowsAtItsEndWhateverItsOtherOpeningsDid) {
  TempDir dir;
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()).ok());
  AppendFile first;
  ASSERT_TRUE(first.Open(folder, "h", EffectiveUser(), 0).ok());
  EXPECT_TRUE(first.created());
  // A file just made has no byte to give, which is why the result is optional.
  EXPECT_FALSE(first.LastByte().has_value());
  ASSERT_TRUE(first.Append("one\n").ok());

  AppendFile second;
  ASSERT_TRUE(second.Open(folder, "h", EffectiveUser(), 0).ok());
  EXPECT_FALSE(second.created());
  EXPECT_EQ(second.LastByte(), std::optional<char>('\n'));
  ASSERT_TRUE(second.Append("two\n").ok());
  // first wrote 4 bytes and second 4 more. Writing at its own old position, 4, first would go over
  // "two\n"; it must write at the end, 8, which makes 13 bytes in all.
  ASSERT_TRUE(first.Append("three").ok());  // after what the other one wrote
  EXPECT_EQ(second.LastByte(), std::optional<char>('e'));
  EXPECT_EQ(ReadFile(dir.File("h")), "one\ntwo\nthree");

  FileInfo info;
  ASSERT_TRUE(second.Info(info).ok());
  EXPECT_EQ(info.kind, FileKind::kRegular);
  EXPECT_EQ(info.links, 1u);
  EXPECT_EQ(info.size, 13u);
  EXPECT_EQ(info.owner, EffectiveUser());
  ASSERT_TRUE(second.RestrictToOwner().ok());
#ifndef _WIN32
  // info was read before RestrictToOwner, so this is the mode the file was made with: read and
  // write for the owner alone. The mask 07777 leaves the file type out.
  EXPECT_EQ(info.mode & 07777, 0600u);
#endif
  // Not a file to append to: a folder.
  fs::create_directory(dir.File("sub"));
  AppendFile folderAsFile;
  EXPECT_FALSE(folderAsFile.Open(folder, "sub", EffectiveUser(), 0).ok());
}

TEST(OsFiles, NamesInAHeldFolderAreLookedUpThereAlone) {
  TempDir dir;
  fs::create_directory(dir.File("sub"));
  WriteFile(dir.File("s.json"), "{}");
  Folder folder;
  ASSERT_TRUE(folder.Open(dir.path()).ok());
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"s.json", "sub"}));
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"s.json", "sub"})) << "a second listing starts again";
  WriteFile(dir.File("t.json"), "{}");
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"s.json", "sub", "t.json"})) << "and shows a name made since";
  fs::remove(dir.File("t.json"));

  FileInfo info;
  const Status missing = folder.InfoOf("missing.json", info);
  EXPECT_EQ(missing.code(), StatusCode::kNotFound);
  EXPECT_EQ(missing.message(), "No such file or directory");
  ASSERT_TRUE(folder.InfoOf("sub", info).ok());
  EXPECT_EQ(info.kind, FileKind::kDirectory);
  InputFile input;
  ASSERT_TRUE(input.OpenIn(folder, "s.json").ok());
  std::string text;
  bool over = true;
  // The limit is 1 byte and "{}" has 2. Going past it is told through over, while the status stays
  // ok.
  ASSERT_TRUE(input.ReadAll(1, text, over).ok());
  EXPECT_TRUE(over);
  // Closed first, as Windows may refuse to remove a file that is still open.
  input.Close();

  folder.RemoveRegularFile("sub");  // not a regular file: stays
  folder.RemoveRegularFile("s.json");
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"sub"});
  Folder notAFolder;
  WriteFile(dir.File("f"), "x");
  // The path exists but is a file, and Open reports it like a path that is not there.
  EXPECT_EQ(notAFolder.Open(dir.File("f")).code(), StatusCode::kNotFound);
}

// Makes dir the temporary folder while it lasts (TMPDIR; on Windows TMP,
// which the system's temporary path takes first).
class TemporaryFolderSetTo {
 public:
  // Copies the old value before Set, since a change of the environment may invalidate what getenv
  // returned. had_ keeps a variable that was unset apart from one that was empty.
  explicit TemporaryFolderSetTo(const std::string& dir) {
    const char* was = ::getenv(kName);
    if (was) was_ = was;
    had_ = was != nullptr;
    Set(dir.c_str());
  }
  ~TemporaryFolderSetTo() { Set(had_ ? was_.c_str() : nullptr); }

 private:
#ifdef _WIN32
  static constexpr const char* kName = "TMP";
  // _putenv_s removes a variable that is given an empty value, so null becomes "" here.
  static void Set(const char* value) { _putenv_s(kName, value ? value : ""); }
#else
  static constexpr const char* kName = "TMPDIR";
  static void Set(const char* value) { value ? ::setenv(kName, value, 1) : ::unsetenv(kName); }
#endif
  std::string was_;
  bool had_ = false;
};

TEST(OsFiles, AScratchFileReadsBackWhatWasWrittenAndLeavesNothingOnceClosed) {
  TempDir dir;
  // Declared after dir and so destroyed before it: the variable is put back while the folder still
  // exists.
  TemporaryFolderSetTo temporary(dir.path());
  std::string written;
  // At least 1 MiB, hence 256 or more reads of the 4096 byte buffer below. The lines are numbered
  // so that a block lost or out of order shows in the comparison.
  for (int i = 0; written.size() < (1u << 20); ++i) written += "line " + std::to_string(i) + "\n";
  {
    ScratchFile scratch;
    ASSERT_TRUE(scratch.Open().ok());
    ASSERT_TRUE(scratch.Write(std::string_view(written).substr(0, 100)).ok());
    ASSERT_TRUE(scratch.Write(std::string_view(written).substr(100)).ok());
    // The second round shows that Rewind works again after a read to the end.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(scratch.Rewind().ok());
      std::string read;
      char buffer[4096];
      size_t got = 0;
      // A read of 0 bytes marks the end, and the loop stops on it; a short read before that is no
      // end.
      do {
        ASSERT_TRUE(scratch.Read(buffer, sizeof buffer, got).ok());
        read.append(buffer, got);
      } while (got > 0);
      EXPECT_EQ(read, written) << "round " << round;
    }
  }
  EXPECT_EQ(DirectoryNames(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvik_host::os
