/*
 * Replaces a file by writing a temporary file beside the target, syncing it and renaming it into
 * place, so that the target name shows the old content or the complete new one. Open creates the
 * temporary file, Write and WriteAt fill it, Sync applies owner and mode and flushes, and Replace
 * renames and then syncs the folder. The steps share two marks: file_ is -1 when no descriptor is
 * open, and temp_ is non-empty while a temporary name remains to be removed. Abandon acts on both,
 * and a failed write, sync or rename ends there.
 */
#include "hostsdk/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

namespace hostsdk {
namespace {

constexpr size_t kRandomChars = 6;  // mkstemp's XXXXXX

std::string ErrnoText() { return std::strerror(errno); }

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder's sync: the rename reaches the disk with it. 0 or an errno.
int SyncFolder(int folder) { return ::fsync(folder) == 0 ? 0 : errno; }

int SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = SyncFolder(fd);
  ::close(fd);
  return error;
}

// Six characters for a temporary name, as mkstemp draws them: a different
// draw on every call, from a generator seeded once per thread.
std::string RandomChars() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  uint64_t bits = generator();
  std::string chars(kRandomChars, 'X');
  for (char& c : chars) {
    // Takes bits as a base-62 number, lowest digit first: 63 gives 'B' (63 % 62 = 1), then 'B' (63
    // / 62 = 1), then 'A' four times.
    c = kChars[bits % 62];
    bits /= 62;
  }
  return chars;
}

// Renames temp to target in folder only where target does not exist:
// renameat2's no-replace rename, or, on a file system without it, a hard
// link and the temporary name's removal. false with errno on a failure
// (EEXIST: target exists).
bool PlaceWithoutReplacing(int folder, const std::string& temp, const std::string& target) {
  if (::renameat2(folder, temp.c_str(), folder, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean that the flag or the call is not supported; after any other, EEXIST
  // included, the fallback is not tried.
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::linkat(folder, temp.c_str(), folder, target.c_str(), 0) != 0) return false;
  ::unlinkat(folder, temp.c_str(), 0);
  return true;
}

}  // namespace

// "x/a" gives "x", "a" gives ".", and "/a" gives "/", where the plain substring would be empty.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string TempFilePrefix(const std::string& target) { return "." + BaseOf(target) + ".tmp-"; }

bool IsTempFileOf(const std::string& target, const std::string& name) {
  const std::string prefix = TempFilePrefix(target);
  // Compares length and prefix, not the six last characters: for "a.txt" a match starts with
  // ".a.txt.tmp-" (11 characters) and is 17 long.
  return name.size() == prefix.size() + kRandomChars && name.compare(0, prefix.size(), prefix) == 0;
}

size_t TempFileNameLength(const std::string& name) { return TempFilePrefix(name).size() + kRandomChars; }

// The caller builds message, errno text included, before Abandon runs, whose close and unlink may
// change errno.
Status AtomicFile::Fail(const std::string& message) {
  Abandon();
  return Status::Io(message);
}

Status AtomicFile::Create(const std::string& target, const AtomicFileOptions& options) {
  return Open(DirectoryOf(target), -1, target, options);
}

Status AtomicFile::CreateIn(intptr_t folder, const std::string& name, const AtomicFileOptions& options) {
  return Open(".", folder, name, options);
}

Status AtomicFile::Open(const std::string& dir, intptr_t folder, const std::string& name,
                        const AtomicFileOptions& options) {
  // Must come before the fields are overwritten: it removes an earlier temporary file by the old
  // temp_ and folder_.
  Abandon();
  target_ = name;
  dir_ = dir;
  options_ = options;
  folder_ = folder;
  synced_ = replaced_ = false;
  if (folder < 0) {
    // The temporary file shares the target's folder because a rename cannot cross file systems.
    // mkostemp replaces the X's inside temp_, which then holds the real name.
    temp_ = dir_ + "/" + TempFilePrefix(options.tempFor.empty() ? name : options.tempFor) + std::string(kRandomChars, 'X');
    file_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  } else {
    // mkostemp for a folder held open: a fresh name until one is free.
    for (int tries = 0; tries < 100; ++tries) {
      temp_ = TempFilePrefix(options.tempFor.empty() ? name : options.tempFor) + RandomChars();
      // O_EXCL makes a taken name fail with EEXIST, which leads to another draw; any other error
      // ends the loop. Mode 0600 keeps the file to its owner until SetOwnerAndMode runs.
      file_ = ::openat(static_cast<int>(folder), temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (file_ >= 0 || errno != EEXIST) break;
    }
  }
  if (file_ < 0) {
    // The reason is read before other calls can change errno. Clearing temp_ keeps Abandon from
    // unlinking a name that this object did not create.
    const std::string why = ErrnoText();
    temp_.clear();
    return Status::Io("cannot create a file in " + (folder < 0 ? dir_ : std::string("its folder")) + ": " + why);
  }
  return {};
}

Status AtomicFile::Write(const std::string& bytes) {
  const int fd = static_cast<int>(file_);
  size_t done = 0;
  // write may take fewer bytes than asked: if 4 of 10 are written, the next turn offers the
  // remaining 6. An interrupted call is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write: " + ErrnoText());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// pwrite does not move the file position, so a later Write continues where the previous Write
// ended.
Status AtomicFile::WriteAt(unsigned long long offset, const void* bytes, size_t size) {
  const auto* data = static_cast<const char*>(bytes);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(static_cast<int>(file_), data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write: " + ErrnoText());
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

// An owner or group that is not set is passed as -1, which tells fchown to leave that id as it is.
Status AtomicFile::SetOwnerAndMode() {
  const int fd = static_cast<int>(file_);
  // Owner first: changing it clears set-user-ID and set-group-ID bits.
  if ((options_.owner || options_.group) &&
      ::fchown(fd, options_.owner.value_or(static_cast<uid_t>(-1)), options_.group.value_or(static_cast<gid_t>(-1))) != 0)
    return Fail("cannot keep the owner and group: " + ErrnoText());
  if (::fchmod(fd, options_.mode) != 0) return Fail("cannot set permissions: " + ErrnoText());
  return {};
}

// Owner and mode are set before fsync so that they reach the disk with the data. Finish writing
// before this call: once synced_ is set, Replace does not sync again.
Status AtomicFile::Sync() {
  if (file_ < 0) return Status::Internal("no file to commit");
  Status s = SetOwnerAndMode();
  if (!s.ok()) return s;
  if (::fsync(static_cast<int>(file_)) != 0) return Fail("cannot sync: " + ErrnoText());
  synced_ = true;
  return {};
}

// Before Sync, setting the new owner and mode is enough, as the later sync covers them; after it,
// the changed metadata needs an fsync of its own.
Status AtomicFile::Keep(const AtomicFileOptions& options) {
  if (file_ < 0) return Status::Internal("no file to commit");
  if (options.mode == options_.mode && options.owner == options_.owner && options.group == options_.group) return {};
  options_ = options;
  Status s = SetOwnerAndMode();
  if (!s.ok() || !synced_) return s;
  return ::fsync(static_cast<int>(file_)) == 0 ? Status() : Fail("cannot sync: " + ErrnoText());
}

Status AtomicFile::Replace() {
  if (file_ < 0) return Status::Internal("no file to commit");
  if (!synced_) {
    Status s = Sync();
    if (!s.ok()) return s;
  }
  const int fd = static_cast<int>(file_);
  // Cleared before close, so that Abandon, reached through Fail, cannot close the same descriptor
  // number a second time.
  file_ = -1;
  if (::close(fd) != 0) return Fail("cannot close: " + ErrnoText());
  const int folder = static_cast<int>(folder_);
  // With AT_FDCWD the names resolve as ordinary paths; otherwise they are relative to the folder
  // held open.
  const int from = folder < 0 ? AT_FDCWD : folder;
  const bool renamed = options_.noReplace ? PlaceWithoutReplacing(from, temp_, target_)
                                          : ::renameat(from, temp_.c_str(), from, target_.c_str()) == 0;
  if (!renamed) {
    if (errno == EEXIST) {
      Abandon();
      return Status::Conflict("a file of that name exists, and it was left as it is");
    }
    return Fail("cannot rename into place: " + ErrnoText());
  }
  // The temporary name no longer exists, so Abandon must not try to remove it. replaced_ is set
  // before the folder's sync because a failure there does not undo the rename.
  temp_.clear();
  replaced_ = true;
  const int error = folder < 0 ? SyncDirectory(dir_) : SyncFolder(folder);
  if (error != 0) return Status::Io("the sync of its folder failed after the rename: " + std::string(std::strerror(error)));
  return {};
}

// Reports success once the rename is done, even if the folder's sync then failed; a caller that
// needs to know of that failure calls Replace.
Status AtomicFile::Commit() {
  Status s = Replace();
  return replaced_ ? Status() : s;
}

// Can be called repeatedly, and does nothing after a successful Replace. The folder's descriptor
// is left open, as this object did not open it.
void AtomicFile::Abandon() {
  if (file_ >= 0) ::close(static_cast<int>(file_));
  file_ = -1;
  if (!temp_.empty()) {
    if (folder_ < 0)
      ::unlink(temp_.c_str());
    else
      ::unlinkat(static_cast<int>(folder_), temp_.c_str(), 0);
  }
  temp_.clear();
}

Status WriteFileAtomically(const std::string& target, const std::string& bytes,
                                     const AtomicFileOptions& options) {
  AtomicFile file;
  Status s = file.Create(target, options);
  if (s.ok()) s = file.Write(bytes);
  if (s.ok()) s = file.Commit();
  return s;
}

}  // namespace hostsdk
