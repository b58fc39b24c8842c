// Atomic replacement of a file: the new contents go to a temporary file beside
// the target (".NAME.tmp-XXXXXX" in the target's directory), which is synced
// and renamed over the target, and the directory is synced. Readers of the
// path see the old file or the new one, whole, never a part; a writer that is
// killed leaves the old file and at most its temporary file.
//
// The target is named by a path (Create), or by a name in a folder that the
// caller holds open (CreateIn): then the temporary file, the rename and the
// folder's sync all go through that folder's descriptor, so that the new
// version lands in the folder the caller checked whatever becomes of the
// folder's path meanwhile.
//
// The temporary file is given its mode (and, when asked, its owner and group)
// before it is synced and renamed, so the new file never shows other
// permissions. An AtomicFile that is destroyed or abandoned before the rename
// removes its temporary file. One object belongs to one thread; distinct
// objects may be used from any threads, on distinct targets or not.
//
// On Windows (atomic_file_windows.cc) paths are UTF-8 and may use '/' or '\\';
// a held folder is a directory HANDLE, and the temporary file, the rename
// and the removal go relative to it as the system's own relative opens do.
// The temporary file is flushed and moved over the target with write-through,
// and the mode, owner and group are not applied: the new file takes the
// access rules that its folder gives. A target that a process holds open (an
// SQLite connection does) cannot be replaced there: the rename waits a while
// for it, then fails as busy and says so.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "hostsdk/status.h"

namespace hostsdk {

#ifdef _WIN32
using FileUserId = unsigned;
using FileGroupId = unsigned;
#else
using FileUserId = uid_t;
using FileGroupId = gid_t;
#endif

// Failures are reported without the target's name, which the caller adds.

struct AtomicFileOptions {
  mode_t mode = 0644;           // permission bits of the new file, not masked by the umask
  std::optional<FileUserId> owner;   // fchown the new file to these when set
  std::optional<FileGroupId> group;
  // The name whose temporary-file prefix the temporary file takes (empty:
  // the target's own), so that the side files of one file are all swept as
  // that file's leftovers.
  std::string tempFor;
  // Replace puts the new file in place only where no file has the target's
  // name, and fails otherwise (a conflict, "File exists"): a new file that
  // never overwrites one made meanwhile.
  bool noReplace = false;
};

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { Abandon(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside target (which need not exist yet).
  Status Create(const std::string& target, const AtomicFileOptions& options);
  // Creates the temporary file in the folder open as descriptor folder (on
  // Windows its HANDLE; the caller's, kept open until the rename is done),
  // for the file name there: a plain name, no '/'.
  Status CreateIn(intptr_t folder, const std::string& name, const AtomicFileOptions& options);

  // The temporary file's path (Create) or its name in the folder (CreateIn).
  const std::string& tempPath() const { return temp_; }

  // Appends bytes to the temporary file.
  Status Write(const std::string& bytes);
  // Writes size bytes at offset of the temporary file, in place.
  Status WriteAt(unsigned long long offset, const void* bytes, size_t size);

  // The steps of Commit, for a caller that checks the target in between:
  // Sync gives the temporary file its owner and mode and syncs it; Keep
  // gives it other ones afterwards (and syncs again when they differ);
  // Replace renames it over the target and syncs the directory. A failure
  // before the rename removes the temporary file and keeps the target; a
  // failure of the directory's sync after it leaves the new file in place
  // (replaced() tells), not known to survive a power loss.
  Status Sync();
  Status Keep(const AtomicFileOptions& options);
  Status Replace();
  bool replaced() const { return replaced_; }

  // Sync and Replace, the directory's sync on a best-effort basis: the
  // rename is already atomic for readers.
  Status Commit();

  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  Status Fail(const std::string& message);
  Status Open(const std::string& dir, intptr_t folder, const std::string& name, const AtomicFileOptions& options);
  Status SetOwnerAndMode();

  std::string target_;  // the target's path, or its name in folder_
  std::string dir_;     // the target's directory, as messages name it
  std::string temp_;
  AtomicFileOptions options_;
  // The caller's folder (CreateIn) and the temporary file: descriptors, or
  // on Windows HANDLEs; -1 when there is none.
  intptr_t folder_ = -1;
  intptr_t file_ = -1;
  bool synced_ = false;
  bool replaced_ = false;
};

// Create + Write + Commit.
Status WriteFileAtomically(const std::string& target, const std::string& bytes,
                                     const AtomicFileOptions& options);

// The directory and the temporary-file prefix (".NAME.tmp-") of a target.
std::string DirectoryOf(const std::string& path);
std::string TempFilePrefix(const std::string& target);

// True when name (a directory entry, no '/') is a temporary file that an
// AtomicFile for target creates: the prefix and six more characters.
bool IsTempFileOf(const std::string& target, const std::string& name);

// The length of the temporary file's name for a target named name: what a
// folder's limit on name lengths must allow.
size_t TempFileNameLength(const std::string& name);

}  // namespace hostsdk
