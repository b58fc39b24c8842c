// What identifies the file at a path for the store's connection cache: a
// rename, a rewrite or a replacement changes at least one of these. POSIX:
// stat (file_identity.cc); Windows: the volume's serial number, the file's
// index and its times, through a handle opened for its attributes alone
// (file_identity_windows.cc). No state; safe from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace hostsdk::defprop {

struct FileId {
  uint64_t device = 0;  // the volume
  uint64_t file = 0;    // the file on it (inode, file index)
  int64_t size = 0;
  // Last write and last change of the file, in nanoseconds since 1970.
  int64_t modifiedNs = 0;
  int64_t changedNs = 0;

  bool operator==(const FileId& o) const = default;
};

// The identity of the regular file at path ('/' separated); false when there
// is none (no file, a directory, unreadable attributes).
bool IdentifyFile(const std::string& path, FileId* id);

// Now, on the clock of the files' times, in nanoseconds since 1970.
int64_t FileClockNowNs();

// Whether a file that a process holds open can be replaced by renaming
// another over it: on POSIX yes, on Windows no.
extern const bool kOpenFilesCanBeReplaced;

}  // namespace hostsdk::defprop
