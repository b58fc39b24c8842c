// The edit library's one seam to the operating system for files: the status
// of a file, links resolved, the effective user's rights, a bounded read of a
// regular file, the names of a directory, removals, and the lock file (an
// advisory whole-file lock held through one descriptor, and a wait for its
// release). Everything above it (stream files, the stream lock, the edit path)
// says what it needs in these terms and calls no file system function of its
// own, so that another system needs another implementation of this header
// only (os_files_posix.cc is the POSIX one; the stand-in host SDK's atomic
// file replacement, hostsdk/atomic_file.h, is the SDK's own seam).
//
// A failure of the system carries its reason ("No such file or directory") as
// the message, for the caller to put after what it was doing, and a kind by
// the reason: a missing file or directory is not found, a refused right is
// denied, any other failure is I/O. Stateless functions, callable from any
// thread; a LockFile belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/status.h"

namespace tolvik_host::os {

enum class FileKind { kRegular, kDirectory, kLink, kFifo, kCharDevice, kBlockDevice, kSocket, kOther };

struct FileInfo {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  uint64_t links = 0;
  unsigned mode = 0;  // the permission bits, set-id and sticky bits included (07777)
  unsigned owner = 0;
  unsigned group = 0;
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

// The effective user's rights: whether it may write the file at path (and,
// when not, whether for lying on a read-only file system), or create and
// remove files in the directory dir (ok, or why not).
Status CheckMayWrite(const std::string& path, bool* readOnlyFileSystem = nullptr);
Status CheckMayWriteDirectory(const std::string& dir);
bool IsSuperUser();
unsigned EffectiveUser();
// Whether group is the effective group or one of the supplementary groups.
bool InEffectiveGroups(unsigned group);
// The permission bits that a new file of mode 0666 gets under the umask.
unsigned NewFileMode();

// A file opened for reading, closed when the object goes. Opening never
// waits (a FIFO without a writer opens at once) and takes no terminal.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  Status Open(const std::string& path);
  // The status of what was opened (which a rename may since have replaced).
  Status Info(FileInfo& info) const;
  // Reads to the end into text; over true, and the read stopped, when the
  // file held more than maxBytes.
  Status ReadAll(uint64_t maxBytes, std::string& text, bool& over);

 private:
  int fd_ = -1;
};

// The names in dir ("." and ".." left out); empty when it cannot be read.
std::vector<std::string> DirectoryNames(const std::string& dir);
// Removes dir/name when it is a regular file (not a link, not a directory).
void RemoveRegularFile(const std::string& dir, const std::string& name);
Status RemoveFile(const std::string& path);
Status RemoveDirectory(const std::string& dir);
// A new directory, private to the user, named prefix and six random
// characters, in the temporary directory (TMPDIR, else /tmp).
Status MakeTemporaryDirectory(const std::string& prefix, std::string& dir);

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

  // Opens path (not following a symbolic link there), creating it when it
  // does not exist with the permission bits of like and, for the super user,
  // its owner and group; read-only where only reading is allowed. A failure
  // for lying on a read-only file system says so in readOnlyFileSystem.
  Status Open(const std::string& path, const FileInfo& like, bool* readOnlyFileSystem = nullptr);
  bool writable() const { return writable_; }
  bool open() const { return fd_ >= 0; }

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
  std::string path_;
  int fd_ = -1;
  int watch_ = -1;  // the release watch, once started; -2: none to be had
  bool writable_ = false;
};

}  // namespace tolvik_host::os
