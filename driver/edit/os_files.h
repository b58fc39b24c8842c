// The edit library's one seam to the operating system for files: the status
// of a file, links resolved, the effective user's rights, a bounded read of a
// regular file, removals, folders held open, the lock file (an advisory
// whole-file lock held through one descriptor, and a wait for its release),
// and a file's new version put in place whole. Everything above it (stream
// files, the stream lock, the edit path) says what it needs in these terms
// and calls no file system function of its own, so that another system needs
// another implementation of this header only: os_files_posix.cc is the POSIX
// one, with Linux's attributes and change notices, os_files_windows.cc the
// Windows one (the build takes one); os_files.cc serves both.
//
// An edit works on what it checked, not on names that others may change
// meanwhile: it holds the stream's folder open (Folder) and names every file
// relative to it, so that a folder renamed or moved during the edit is
// followed, and no link swapped into a path is taken; a file opened relative
// to a folder is never reached through a symbolic link, and its identity
// (FileId) tells whether a name still names the file that was checked.
//
// A failure of the system carries its reason ("No such file or directory") as
// the message, for the caller to put after what it was doing, and a kind by
// the reason: a missing file or directory is not found, a refused right is
// denied, any other failure is I/O. Stateless functions
// are callable from any thread; an object belongs to one thread at a time,
// except that a Folder may be shared by threads that only look names up in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/status.h"

namespace tolvik_host::os {

enum class FileKind { kRegular, kDirectory, kLink, kFifo, kCharDevice, kBlockDevice, kSocket, kOther };

// Which file a name or an opening reaches: equal for the same file, however
// it was reached, different for a file that replaced it.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
  bool operator!=(const FileId& other) const { return !(*this == other); }
};

struct FileInfo {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint64_t links = 0;
  unsigned mode = 0;  // the permission bits, set-id and sticky bits included (07777)
  unsigned owner = 0;
  unsigned group = 0;
  FileId id;
  int64_t modified = 0;  // the time of the last change of its content, in nanoseconds since 1970
  int64_t changed = 0;   // the time of the last change of its status (content, name, rights), the same way
  // Attributes that forbid a save even to the super user: an immutable file
  // is neither changed, renamed nor removed; an append-only one may only
  // grow. Known where the file system tells them (false elsewhere).
  bool immutable = false;
  bool appendOnly = false;
};

// "a directory", "a FIFO", "a character device", ...: a file that is not a
// regular one, as a message names it.
const char* KindName(FileKind kind);

// The status of the file that path names, following symbolic links (Stat)
// or not (LinkStat).
Status Stat(const std::string& path, FileInfo& info);
Status LinkStat(const std::string& path, FileInfo& info);

// path with every symbolic link, "." and ".." resolved, absolute.
Status RealPath(const std::string& path, std::string& real);

// The failure of a file that does not exist.
Status MissingFile();

// The effective user's rights.
bool IsSuperUser();
unsigned EffectiveUser();
// Whether group is the effective group or one of the supplementary groups.
bool InEffectiveGroups(unsigned group);
// The effective user's login name, or its number when it has none.
std::string EffectiveUserName();
// The permission bits that a new file of mode 0666 gets under the umask.
unsigned NewFileMode();
// The longest name that a folder of this system can take (a file system may
// take fewer).
size_t LongestName();
// When the system last started, as file times tell time (nanoseconds since
// 1970): a file last changed before it may have lost what was not synced.
int64_t SystemStart();

// A folder held open. Names given to it are names directly inside it (no
// '/'), looked up in the folder itself, wherever it now is; none of its
// functions follows a symbolic link that such a name is. Closed when the
// object goes; movable, not copyable.
class Folder {
 public:
  Folder() = default;
  ~Folder() { Close(); }
  Folder(Folder&& other) noexcept : fd_(other.fd_), listed_(other.listed_) { other.fd_ = -1; }
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Opens the folder that path names (symbolic links in path followed).
  Status Open(const std::string& path);
  // Another opening of the same folder, wherever it now is: one for each
  // thread that is to use the folder while others do.
  Status Reopen(Folder& copy) const;
  bool open() const { return fd_ >= 0; }
  void Close();

  // The folder's own status, and that of name in it.
  Status Info(FileInfo& info) const;
  Status InfoOf(const std::string& name, FileInfo& info) const;
  // What the symbolic link name holds.
  Status ReadLink(const std::string& name, std::string& target) const;
  // The status of the directory that path names as seen from the folder (a
  // relative path from it, an absolute one as it is), links in it followed:
  // where a symbolic link's target leads.
  Status DirectoryInfo(const std::string& path, FileInfo& info) const;

  // Whether the effective user may write the file name (and, when not,
  // whether for lying on a read-only file system), or create, rename and
  // remove names in the folder.
  Status CheckMayWrite(const std::string& name, bool* readOnlyFileSystem = nullptr) const;
  Status CheckMayChangeNames() const;

  // Calls visit with each name in the folder ("." and ".." left out);
  // nothing when it cannot be read. One thread at a time per opening.
  void VisitNames(const std::function<void(std::string_view name)>& visit) const;
  // Removes name when it is a regular file (not a link, not a directory).
  void RemoveRegularFile(const std::string& name) const;

  // Renames name to newName in folder to (this folder or another on the
  // same file system), only where newName does not exist there (a
  // conflict, "File exists"); never follows a link that either name is.
  Status RenameWithoutReplacing(const std::string& name, const Folder& to, const std::string& newName) const;

  // Makes the folder's names as they are now survive a power loss.
  Status Sync() const;
  // Where the folder is now: its path, which may since have changed.
  Status CurrentPath(std::string& path) const;

 private:
  friend class InputFile;
  friend class LockFile;
  friend class ReplacementFile;
  friend class AppendFile;
  int fd_ = -1;  // a descriptor; on Windows a handle, which the system keeps within 32 bits
  mutable bool listed_ = false;  // VisitNames has moved the opening's position
};

// A file opened for reading, closed when the object goes. Opening never
// waits (a FIFO without a writer opens at once) and takes no terminal.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Status Open(const std::string& path);
  // name in folder, never through a symbolic link (one there fails, "Too
  // many levels of symbolic links").
  Status OpenIn(const Folder& folder, const std::string& name);
  bool open() const { return fd_ >= 0; }
  // The status of what was opened (which a rename may since have replaced).
  Status Info(FileInfo& info) const;
  // Reads to the end into text; over true, and the read stopped, when the
  // file held more than maxBytes.
  Status ReadAll(uint64_t maxBytes, std::string& text, bool& over);
  // Reads the next at most size bytes into buffer; got 0 at the end.
  Status Read(char* buffer, size_t size, size_t& got);
  void Close();

 private:
  int fd_ = -1;
};

// The names in dir ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& dir);
Status RemoveFile(const std::string& path);
Status RemoveDirectory(const std::string& dir);
// A new directory, private to the user, named prefix and six random
// characters, in the temporary directory (TMPDIR, else /tmp).
Status MakeTemporaryDirectory(const std::string& prefix, std::string& dir);

// A file of the process's own for more than it should hold in memory, in
// the temporary directory (TMPDIR, else /tmp) and with no name there, so that
// nothing is left of it when it closes, however the process ends (on
// Windows: in the user's temporary folder, named, and removed by the system
// when it closes). Written from the start, then read back from the start.
class ScratchFile {
 public:
  ScratchFile() = default;
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  Status Open();
  bool open() const { return fd_ >= 0; }
  // Appends all of bytes.
  Status Write(std::string_view bytes);
  // Reading starts again at the beginning.
  Status Rewind();
  // Up to size bytes into buffer; read is 0 at the end.
  Status Read(char* buffer, size_t size, size_t& read);

 private:
  int fd_ = -1;
};

// An advisory, exclusive lock on a whole file, held through the descriptor
// of one opening: two openings exclude each other, whether they are in two
// processes or in two threads of one. The kernel drops the lock when the
// descriptor closes, however its holder ends.
class LockFile {
 public:
  LockFile() = default;
  ~LockFile() { Close(); }
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // Opens name in folder (never through a symbolic link) for reading and
  // writing, or for reading only where writing is refused; when it does not
  // exist, creates it with mode 0600 and, for the super user, the owner and
  // group of like. A failure for lying on a read-only file system says so in
  // readOnlyFileSystem. What was opened is the caller's to check (Info).
  Status Open(const Folder& folder, const std::string& name, const FileInfo& like,
              bool* readOnlyFileSystem = nullptr);
  bool writable() const { return writable_; }
  bool open() const { return fd_ >= 0; }
  // Whether Open created the file.
  bool created() const { return created_; }
  // The status of the file opened.
  Status Info(FileInfo& info) const;
  // Takes away the rights of everyone but the file's owner.
  Status RestrictToOwner();

  // Takes the lock if no other opening holds it: true when taken; false,
  // with why ok, when another holds it; false with why set on a failure.
  bool TryLock(Status& why);

  // Up to size bytes from offset; "" when nothing can be read.
  std::string Read(size_t offset, size_t size) const;
  // Writes bytes at offset, in place; false when not all were written.
  bool Write(size_t offset, const std::string& bytes);

  // Waits at most wait for the file to be closed by another opening (a
  // holder releasing the lock). The first call only starts watching and
  // returns at once, so that a release between a refused TryLock and the
  // watch is seen by the next TryLock.
  void WaitForRelease(std::chrono::milliseconds wait);

  // Closes the opening, dropping the lock; nothing when not open.
  void Close();

 private:
  int fd_ = -1;
  int watch_ = -1;  // the release watch, once started; -2: none to be had
  bool writable_ = false;
  bool created_ = false;
};

// The owner, group and mode that a file's new version is given.
struct Keeping {
  unsigned mode = 0644;
  std::optional<unsigned> owner;
  std::optional<unsigned> group;
};

// A new version of the file name in a folder held open: written to a
// temporary file beside it (the host SDK's atomic file, hostsdk/atomic_file.h,
// through the folder), synced, and renamed over name, after which the
// folder is synced. Until the rename the old file stays as it is; a
// ReplacementFile that goes before it removes its temporary file. The
// folder must stay open until Replace returns.
class ReplacementFile {
 public:
  ReplacementFile();
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // tempFor: the name whose temporary-file prefix the temporary file takes
  // (empty: name's), so that one file's side files are swept as its
  // leftovers. newFile: Replace puts it in place only where name does not
  // exist (a conflict otherwise), never overwriting a file.
  Status Create(const Folder& folder, const std::string& name, const Keeping& keeping,
                const std::string& tempFor = "", bool newFile = false);
  Status Write(const std::string& bytes);
  // Gives the new version its owner, group and mode, and syncs it.
  Status Sync();
  // Other owner, group or mode, after Sync (synced again when they differ).
  Status Keep(const Keeping& keeping);
  // Renames it over name and syncs the folder. A failure after the rename
  // (the folder's sync) leaves replaced() true: the new version is in
  // place, but may not survive a power loss.
  Status Replace();
  bool replaced() const;
  void Abandon();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A file that grows by whole records at its end, in a folder held open:
// opened never through a symbolic link, created mode 0600 (for the super
// user, with the owner and group given) when it does not exist; on Windows
// with its folder's access rules, as the lock file. What was opened is the
// caller's to check (Info). Closed when the object goes.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  Status Open(const Folder& folder, const std::string& name, unsigned owner, unsigned group);
  bool created() const { return created_; }
  Status Info(FileInfo& info) const;
  // Takes away the rights of everyone but the file's owner.
  Status RestrictToOwner();
  // The file's last byte, or none when it is empty.
  std::optional<char> LastByte() const;
  // Appends bytes at the end and syncs the file.
  Status Append(const std::string& bytes);
  void Close();

 private:
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace tolvik_host::os
