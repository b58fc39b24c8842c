// Atomic replacement of a file: the new contents go to a temporary file beside
// the target (".NAME.tmp-XXXXXX" in the target's directory), which is synced
// and renamed over the target, and the directory is synced. Readers of the
// path see the old file or the new one, whole, never a part; a writer that is
// killed leaves the old file and at most its temporary file.
//
// The temporary file is given its mode (and, when asked, its owner and group)
// before it is renamed, so the new file never shows other permissions. An
// AtomicFile that is destroyed or abandoned before Commit removes its
// temporary file. One object belongs to one thread; distinct objects may be
// used from any threads, on distinct targets or not.
//
// On Windows (atomic_file_windows.cc) paths are UTF-8 and may use '/' or '\\';
// the temporary file is flushed and moved over the target with write-through
// (MoveFileExW), and the mode, owner and group are not applied: the new file
// takes the access rules that its folder gives. A target that a process holds
// open (an SQLite connection does) cannot be replaced there: Commit waits a
// while for it, then fails as busy and says so.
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
};

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile() { Abandon(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside target (which need not exist yet).
  Status Create(const std::string& target, const AtomicFileOptions& options);

  const std::string& tempPath() const { return temp_; }

  // Appends bytes to the temporary file.
  Status Write(const std::string& bytes);
  // Writes size bytes at offset of the temporary file, in place.
  Status WriteAt(unsigned long long offset, const void* bytes, size_t size);

  // Sets owner and mode, syncs, closes, renames over the target and syncs the
  // directory. On failure the temporary file is removed and the target kept.
  Status Commit();

  // Closes and removes the temporary file; the target stays as it was.
  void Abandon();

 private:
  Status Fail(const std::string& message);

  std::string target_;
  std::string dir_;
  std::string temp_;
  AtomicFileOptions options_;
  // The temporary file's descriptor, or on Windows its HANDLE; -1 when there
  // is none (before Create and after Commit).
  intptr_t file_ = -1;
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

}  // namespace hostsdk
