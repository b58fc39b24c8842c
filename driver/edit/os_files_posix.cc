// The seam to the operating system (os_files.h) on POSIX systems.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "edit/os_files.h"

namespace tolvik_host::os {
namespace {

// The kind of failure that errno tells, with the system's reason.
Status SystemFailure(int error) {
  std::string reason = std::strerror(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Status::NotFound(std::move(reason));
    case EACCES:
    case EPERM:
    case EROFS:
      return Status::Denied(std::move(reason));
    default:
      return Status::Io(std::move(reason));
  }
}

Status LastFailure() { return SystemFailure(errno); }

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kLink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo info;
  info.kind = KindOf(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.links = static_cast<uint64_t>(st.st_nlink);
  info.mode = st.st_mode & 07777;
  info.owner = st.st_uid;
  info.group = st.st_gid;
  return info;
}

}  // namespace

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kDirectory: return "a directory";
    case FileKind::kFifo: return "a FIFO";
    case FileKind::kCharDevice: return "a character device";
    case FileKind::kBlockDevice: return "a block device";
    case FileKind::kSocket: return "a socket";
    case FileKind::kLink: return "a symbolic link";
    case FileKind::kRegular: return "a regular file";
    case FileKind::kOther: break;
  }
  return "not a regular file";
}

Status Stat(const std::string& path, FileInfo& info) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return LastFailure();
  info = InfoOf(st);
  return Status::Ok();
}

Status LinkStat(const std::string& path, FileInfo& info) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return LastFailure();
  info = InfoOf(st);
  return Status::Ok();
}

Status RealPath(const std::string& path, std::string& real) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return LastFailure();
  real = resolved;
  return Status::Ok();
}

Status MissingFile() { return SystemFailure(ENOENT); }

Status CheckMayWrite(const std::string& path, bool* readOnlyFileSystem) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return Status::Ok();
  if (readOnlyFileSystem) *readOnlyFileSystem = errno == EROFS;
  return LastFailure();
}

Status CheckMayWriteDirectory(const std::string& dir) {
  return ::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? Status::Ok() : LastFailure();
}

bool IsSuperUser() { return ::geteuid() == 0; }

unsigned EffectiveUser() { return ::geteuid(); }

bool InEffectiveGroups(unsigned group) {
  if (group == ::getegid()) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == group) return true;
  return false;
}

unsigned NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status InputFile::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd_ >= 0 ? Status::Ok() : LastFailure();
}

Status InputFile::Info(FileInfo& info) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return LastFailure();
  info = InfoOf(st);
  return Status::Ok();
}

Status InputFile::ReadAll(uint64_t maxBytes, std::string& text, bool& over) {
  over = false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastFailure();
    if (n == 0) return Status::Ok();
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > maxBytes) {
      over = true;
      return Status::Ok();
    }
  }
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const struct dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  return names;
}

void RemoveRegularFile(const std::string& dir, const std::string& name) {
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  struct stat st;
  if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
    ::unlinkat(dfd, name.c_str(), 0);
  ::close(dfd);
}

Status RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? Status::Ok() : LastFailure(); }

Status RemoveDirectory(const std::string& dir) { return ::rmdir(dir.c_str()) == 0 ? Status::Ok() : LastFailure(); }

Status MakeTemporaryDirectory(const std::string& prefix, std::string& dir) {
  const char* tmp = ::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return LastFailure();
  dir = pattern;
  return Status::Ok();
}

Status LockFile::Open(const std::string& path, const FileInfo& like, bool* readOnlyFileSystem) {
  Close();
  if (readOnlyFileSystem) *readOnlyFileSystem = false;
  path_ = path;
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  for (;;) {
    fd_ = ::open(path.c_str(), O_RDWR | kFlags);
    if (fd_ >= 0) {
      writable_ = true;
      return Status::Ok();
    }
    if (errno == EACCES) {
      writable_ = false;
      fd_ = ::open(path.c_str(), O_RDONLY | kFlags);
      return fd_ >= 0 ? Status::Ok() : LastFailure();
    }
    if (errno != ENOENT) break;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
    if (fd_ >= 0) {
      // Whoever may edit the file may lock it: its permission bits and, for
      // the super user, its owner. A lock file that keeps root's still works;
      // others then lock it read-only.
      if (::geteuid() == 0 && ::fchown(fd_, like.owner, like.group) != 0) {
      }
      ::fchmod(fd_, like.mode & 0666);
      writable_ = true;
      return Status::Ok();
    }
    if (errno != EEXIST) break;  // else created meanwhile: open it
  }
  if (readOnlyFileSystem) *readOnlyFileSystem = errno == EROFS;
  return LastFailure();
}

bool LockFile::TryLock(Status& why) {
  why = Status::Ok();
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      if (watch_ >= 0) ::close(watch_);  // held: nothing more to wait for
      watch_ = -1;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) why = LastFailure();
    return false;
  }
}

std::string LockFile::Read(size_t offset, size_t size) const {
  std::string bytes(size, '\0');
  const ssize_t n = ::pread(fd_, bytes.data(), size, static_cast<off_t>(offset));
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

bool LockFile::Write(size_t offset, const std::string& bytes) {
  return ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
}

void LockFile::WaitForRelease(std::chrono::milliseconds wait) {
  // A holder that releases or dies closes its descriptor, which inotify
  // reports as a close of the lock file.
  if (watch_ == -1) {
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch_ >= 0 &&
        ::inotify_add_watch(watch_, path_.c_str(), IN_CLOSE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
      ::close(watch_);
      watch_ = -2;
    }
    if (watch_ < 0) watch_ = -2;
    return;
  }
  struct pollfd p = {watch_, POLLIN, 0};
  const int timeout = static_cast<int>(wait.count());
  if (::poll(watch_ >= 0 ? &p : nullptr, watch_ >= 0 ? 1 : 0, timeout) > 0) {
    char events[4096];
    while (::read(watch_, events, sizeof events) > 0) {
    }
  }
}

void LockFile::Close() {
  if (watch_ >= 0) ::close(watch_);
  watch_ = -1;
  if (fd_ >= 0) ::close(fd_);  // drops the lock, and tells a watching waiter
  fd_ = -1;
}

}  // namespace tolvik_host::os
