#include "stream_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hostsdk/atomic_file.h"

namespace tolvik_host {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// What every read of a stream file requires of it.
Status CheckReadable(const std::string& path, const struct stat& st) {
  if (!S_ISREG(st.st_mode))
    return Status::Error(path + ": not a regular file (" + KindOf(st.st_mode) + "); a stream is a JSON file");
  if (static_cast<uint64_t>(st.st_size) > kMaxStreamFileBytes)
    return Status::Error(path + ": " + std::to_string(st.st_size) + " bytes, more than the " +
                         std::to_string(kMaxStreamFileBytes >> 20) + " MiB that a stream file may hold");
  return Status::Ok();
}

bool InGroup(gid_t group) {
  if (group == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == group) return true;
  return false;
}

// What an edit further requires: that the save can replace the file and keep
// it as it is kept.
Status CheckEditable(const std::string& path, const std::string& file, const struct stat& st) {
  Status s = CheckReadable(path, st);
  if (!s.ok()) return s;
  // Messages are built only for a refusal: this runs on every edit.
  const auto refused = [&path](const std::string& why) { return Status::Error(path + ": cannot save: " + why); };
  const auto readOnly = [&st] { return "the file is read-only (mode " + Octal(st.st_mode) + ")"; };
  if (st.st_nlink > 1)
    return refused("the file has " + std::to_string(st.st_nlink) +
                   " hard links, and a save would leave the others with the old version; keep one link, "
                   "or use symbolic links");
  const uid_t euid = ::geteuid();
  if (euid == 0) {
    // Root may write any file with a write bit and any directory but one on
    // a read-only file system, which opening the lock file for writing tells.
    return (st.st_mode & 0222) == 0 ? refused(readOnly()) : Status::Ok();
  }
  if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
    return refused(errno == EROFS ? "the file is on a read-only file system" : readOnly());
  if (st.st_uid != euid) return refused("the file belongs to another user, and a save would make it yours");
  if (!InGroup(st.st_gid)) return refused("the file's group is not one of yours, and a save would change it");
  const std::string dir = hostsdk::DirectoryOf(file);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return refused("its directory " + dir + " may not be written: " + ErrnoText());
  return Status::Ok();
}

Status StatEditable(const std::string& path, const std::string& file, struct stat& st) {
  if (::stat(file.c_str(), &st) != 0) return Status::Error(path + ": cannot open: " + ErrnoText());
  return CheckEditable(path, file, st);
}

// Removes what killed saves of file left: its temporary files. Only the lock
// holder calls this, and every save of file holds the lock, so no live save
// is writing any of them.
void RemoveLeftoverTempFiles(const std::string& file) {
  const std::string dir = hostsdk::DirectoryOf(file);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const int dfd = ::dirfd(d);
  while (const struct dirent* entry = ::readdir(d)) {
    if (!hostsdk::IsTempFileOf(file, entry->d_name)) continue;
    struct stat st;
    if (::fstatat(dfd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      ::unlinkat(dfd, entry->d_name, 0);
  }
  ::closedir(d);
}

// For tests of killed saves: TOLVIK_HOST_SAVE_FAULT=abort-before-rename
// aborts, and pause-before-rename waits to be killed, with the new version
// written and synced in its temporary file and the old one still in place.
std::function<void(const std::string&)> SaveFault() {
  const char* fault = std::getenv("TOLVIK_HOST_SAVE_FAULT");
  if (!fault) return nullptr;
  if (std::strcmp(fault, "abort-before-rename") == 0) return [](const std::string&) { std::abort(); };
  if (std::strcmp(fault, "pause-before-rename") == 0)
    return [](const std::string& temp) {
      std::fprintf(stderr, "tolvik-host: paused before renaming %s\n", temp.c_str());
      std::fflush(stderr);
      for (;;) ::pause();
    };
  return nullptr;
}

// The file that path names and its status; exists false for a new file.
// Only a symbolic link needs resolving: the save replaces the file in
// whichever directory path reaches it through, which is the file's own. (The
// status may be that of a version that a save has just replaced, whose link
// count is then 0: it was the file an instant ago, and saves keep its rules.)
Status ResolveAndStat(const std::string& path, std::string& file, struct stat& st, bool& exists) {
  exists = true;
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return Status::Error(path + ": cannot open: " + ErrnoText());
    file = path;
    exists = false;
    return Status::Ok();
  }
  if (!S_ISLNK(st.st_mode)) {
    file = path;
    return Status::Ok();
  }
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved) || ::stat(resolved, &st) != 0)
    return Status::Error(path + ": cannot open: " + ErrnoText() + " (a symbolic link)");
  file = resolved;
  return Status::Ok();
}

}  // namespace

Status LoadStreamFile(const std::string& path, StreamRecord& out, const LockedStreamFile* locked) {
  // The type and size first, from the path, so that nothing is opened that
  // could block (a FIFO) or never end (a device); then again on the
  // descriptor, which is what is read.
  struct stat st;
  Status s;
  if (!locked) {
    if (::stat(path.c_str(), &st) != 0) return Status::Error(path + ": cannot open: " + ErrnoText());
    if (!(s = CheckReadable(path, st)).ok()) return s;
  }
  const std::string& file = locked ? locked->file : path;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return Status::Error(path + ": cannot open: " + ErrnoText());
  std::string text;
  if (::fstat(fd, &st) != 0) {
    s = Status::Error(path + ": cannot read: " + ErrnoText());
  } else if ((s = CheckReadable(path, st)).ok()) {
    text.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        s = Status::Error(path + ": cannot read: " + ErrnoText());
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > kMaxStreamFileBytes) {  // grew while being read
        s = Status::Error(path + ": grew beyond the " + std::to_string(kMaxStreamFileBytes >> 20) +
                          " MiB that a stream file may hold while being read");
        break;
      }
    }
  }
  ::close(fd);
  if (!s.ok()) return s;
  return ParseStreamText(text, path, out);
}

Status SaveStreamFile(const std::string& path, const StreamRecord& record, const LockedStreamFile* locked) {
  std::string resolved;
  struct stat resolvedStatus;
  bool exists = true;
  if (!locked) {
    Status s = ResolveAndStat(path, resolved, resolvedStatus, exists);
    if (!s.ok()) return s;
  }
  const std::string& file = locked ? locked->file : resolved;
  const struct stat& st = locked ? locked->status : resolvedStatus;

  // Keep the permissions, owner and group of the file being replaced; a new
  // file gets the usual permissions under the umask.
  hostsdk::AtomicFileOptions options;
  if (exists) {
    if (st.st_nlink > 1) return CheckEditable(path, file, st);  // refused: it would split the links
    options.mode = st.st_mode & 07777;
    options.owner = st.st_uid;
    options.group = st.st_gid;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    options.mode = 0666 & ~mask;
  }
  options.beforeRename = SaveFault();
  const Status saved = hostsdk::WriteFileAtomically(file, StreamToText(record), options);
  if (!saved.ok()) return Status::Error(path + ": cannot save: " + saved.message());
  return Status::Ok();
}

Status LockStreamForEdit(const std::string& path, const std::string& note, const StreamLockOptions& options,
                         StreamLock& lock, LockedStreamFile& locked) {
  std::string& file = locked.file;
  struct stat& st = locked.status;
  bool exists = false;
  Status s = ResolveAndStat(path, file, st, exists);
  if (!s.ok()) return s;
  if (!exists) return Status::Error(path + ": cannot open: " + std::strerror(ENOENT));
  if (!(s = CheckEditable(path, file, st)).ok()) return s;
  if (!(s = lock.Acquire(file, path, options, note)).ok()) return s;
  // A holder that this one waited for may have replaced the file.
  if (lock.waited() && !(s = StatEditable(path, file, st)).ok()) {
    lock.Release();
    return s;
  }
  if (lock.stale()) RemoveLeftoverTempFiles(file);
  return Status::Ok();
}

void ToHostStream(const StreamRecord& record, hostsdk::Stream& stream) {
  stream = hostsdk::Stream();
  for (const SlotRecord& slot : record.slots)
    stream.Add(slot.name.c_str(), slot.value.c_str(), slot.tag, slot.facets.c_str());
}

std::vector<SlotRecord> SlotsOf(const hostsdk::Stream& stream) {
  std::vector<SlotRecord> slots;
  const uint32_t n = stream.names.GetLength();
  slots.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    SlotRecord slot;
    slot.name = stream.names.GetTextAt(i);
    slot.value = stream.values.GetTextAt(i, &slot.tag);
    slot.facets = stream.facets.GetTextAt(i);
    slots.push_back(std::move(slot));
  }
  return slots;
}

}  // namespace tolvik_host
