/*
 * Identifies a regular file by device, inode, size and its two timestamps, and reads the realtime
 * clock in the same unit, nanoseconds since the epoch.
 */
#include "file_identity.h"

#include <sys/stat.h>
#include <time.h>

namespace hostsdk::defprop {
namespace {

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

bool IdentifyFile(const std::string& path, FileId* id) {
  struct stat st;
  // stat follows symbolic links, so a link yields its target's identity.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
         Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
  return true;
}

extern const bool kOpenFilesCanBeReplaced = true;

int64_t FileClockNowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return Nanoseconds(t);
}

}  // namespace hostsdk::defprop
