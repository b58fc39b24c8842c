// The seam to the operating system (os_files.h) on POSIX systems, with what
// Linux adds: statx for a file's attributes, getdents64 on a folder held
// open, /proc/self/fd for where a held folder now is, inotify for a lock's
// release.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstring>

#include "edit/os_files.h"

namespace tolvik_host::os {
namespace {

// The kind of failure that errno tells, with the system's reason.
Status SystemFailure(int error) {
  std::string reason = std::strerror(error);
  switch (error) {
    case ENOENT:
    // ENOTDIR means that a part of the path is no directory, so the file named below it cannot
    // exist either.
    case ENOTDIR:
      return Status::NotFound(std::move(reason));
    case EACCES:
    case EPERM:
    // A read-only file system counts as a refused right; callers that must tell the two apart get
    // the readOnlyFileSystem flag.
    case EROFS:
      return Status::Denied(std::move(reason));
    default:
      return Status::Io(std::move(reason));
  }
}

// Call it directly after the system call that failed: another call in between may overwrite errno.
Status LastFailure() { return SystemFailure(errno); }

// One read of at most size bytes, retried when a signal interrupts it; got is
// 0 at the end of the file.
Status ReadSome(int fd, char* buffer, size_t size, size_t& got) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastFailure();
    got = static_cast<size_t>(n);
    return Status::Ok();
  }
}

FileKind KindOf(unsigned mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISLNK(mode)) return FileKind::kLink;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

// The status of name relative to dir (AT_FDCWD, or a folder; "" for dir
// itself), following a last symbolic link or not.
Status StatusAt(int dir, const char* name, bool follow, FileInfo& info) {
  struct statx st;
  int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  // With an empty name statx reports on the descriptor dir itself. The Info methods rely on this
  // to describe what they hold open, whatever its name now is.
  if (*name == '\0') flags |= AT_EMPTY_PATH;
  if (::statx(dir, name, flags, STATX_BASIC_STATS, &st) != 0) return LastFailure();
  info.kind = KindOf(st.stx_mode);
  info.size = st.stx_size;
  info.links = st.stx_nlink;
  info.mode = st.stx_mode & 07777;
  info.owner = st.stx_uid;
  info.group = st.stx_gid;
  // The two halves of the device number are joined into one value, so that FileId compares a
  // device as a single field.
  info.id = {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino};
  // An attribute bit counts only where the mask says that the file system reports it; otherwise
  // both flags below stay false.
  const uint64_t known = st.stx_attributes_mask & st.stx_attributes;
  // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
  info.modified = st.stx_mtime.tv_sec * 1000000000LL + st.stx_mtime.tv_nsec;
  info.changed = st.stx_ctime.tv_sec * 1000000000LL + st.stx_ctime.tv_nsec;
  info.immutable = (known & STATX_ATTR_IMMUTABLE) != 0;
  info.appendOnly = (known & STATX_ATTR_APPEND) != 0;
  return Status::Ok();
}

// For names looked up in a held folder. O_NOFOLLOW makes the opening fail when the name is a
// symbolic link, O_NONBLOCK keeps a FIFO from stalling it, and O_NOCTTY keeps a terminal from
// becoming the controlling one. O_CLOEXEC matters for the lock too: a program started with an
// inherited descriptor would keep the lock held after this process closed its own.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

}  // namespace

Status Stat(const std::string& path, FileInfo& info) { return StatusAt(AT_FDCWD, path.c_str(), true, info); }

Status LinkStat(const std::string& path, FileInfo& info) { return StatusAt(AT_FDCWD, path.c_str(), false, info); }

Status RealPath(const std::string& path, std::string& real) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return LastFailure();
  real = resolved;
  return Status::Ok();
}

// Made from ENOENT directly, so it has the same kind and text as a real opening that found
// nothing.
Status MissingFile() { return SystemFailure(ENOENT); }

bool IsSuperUser() { return ::geteuid() == 0; }

unsigned EffectiveUser() { return ::geteuid(); }

std::string EffectiveUserName() {
  const uid_t user = ::geteuid();
  // The entry's strings lie in this buffer, so the name is copied into the returned string before
  // the buffer goes.
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(user);
}

bool InEffectiveGroups(unsigned group) {
  // Tested apart from the list below, because getgroups need not include the effective group.
  if (group == ::getegid()) return true;
  // A size of 0 asks only for the number of groups, which sizes the vector for the second call.
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  // When the second call fails, got is -1 and the loop does not run, so the answer is false.
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<size_t>(i)] == group) return true;
  return false;
}

unsigned NewFileMode() {
  // umask tells the old mask only while it sets a new one, hence the second call that puts the old
  // one back. A mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

size_t LongestName() { return NAME_MAX; }

int64_t SystemStart() {
  // The time since the start runs on, suspended or not; the wall clock's
  // time less it is the start, as file times tell time.
  struct timespec wall, up;
  ::clock_gettime(CLOCK_REALTIME, &wall);
  ::clock_gettime(CLOCK_BOOTTIME, &up);
  // The nanosecond difference may be negative, and the sum absorbs it: a wall clock of 1000 s and
  // 200 ns less 400 s and 500 ns gives 600 s less 300 ns.
  return (wall.tv_sec - up.tv_sec) * 1000000000LL + (wall.tv_nsec - up.tv_nsec);
}

Status Folder::Open(const std::string& path) {
  // Closing first means that a failed Open leaves the folder closed, not still on the earlier one.
  Close();
  // A new opening starts at its first name, so VisitNames need not rewind it.
  listed_ = false;
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0 ? Status::Ok() : LastFailure();
}

Status Folder::Reopen(Folder& copy) const {
  copy.Close();
  copy.listed_ = false;
  // Opening "." gives the copy a reading position of its own. A duplicated descriptor would share
  // the position, and two threads in VisitNames would each miss names that the other had read.
  copy.fd_ = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return copy.fd_ >= 0 ? Status::Ok() : LastFailure();
}

void Folder::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Resetting the descriptor makes a second Close harmless, as when Open closes and the destructor
  // follows.
  fd_ = -1;
}

Status Folder::Info(FileInfo& info) const { return StatusAt(fd_, "", false, info); }

Status Folder::InfoOf(const std::string& name, FileInfo& info) const {
  return StatusAt(fd_, name.c_str(), false, info);
}

Status Folder::ReadLink(const std::string& name, std::string& target) const {
  char text[PATH_MAX];
  const ssize_t n = ::readlinkat(fd_, name.c_str(), text, sizeof text);
  if (n < 0) return LastFailure();
  // readlinkat cuts a long target without an error, so a full buffer may hold only a part and is
  // refused. It writes no terminating zero either, hence the explicit length below.
  if (static_cast<size_t>(n) >= sizeof text) return SystemFailure(ENAMETOOLONG);
  target.assign(text, static_cast<size_t>(n));
  return Status::Ok();
}

Status Folder::DirectoryInfo(const std::string& path, FileInfo& info) const {
  // O_PATH needs no right to read the directory, since only its status is wanted. For an absolute
  // path openat disregards fd_.
  const int dir = ::openat(fd_, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return LastFailure();
  const Status s = StatusAt(dir, "", false, info);
  ::close(dir);
  return s;
}

Status Folder::CheckMayWrite(const std::string& name, bool* readOnlyFileSystem) const {
  // AT_EACCESS asks for the effective user's rights, where a plain access check would go by the
  // real user.
  if (::faccessat(fd_, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0) return Status::Ok();
  // Read before any other call can change errno. When the check succeeds the flag is not touched,
  // so the caller sets its starting value.
  if (readOnlyFileSystem) *readOnlyFileSystem = errno == EROFS;
  return LastFailure();
}

Status Folder::CheckMayChangeNames() const {
  // Changing names in a directory takes the right to search it as well as the right to write it.
  return ::faccessat(fd_, ".", W_OK | X_OK, AT_EACCESS) == 0 ? Status::Ok() : LastFailure();
}

void Folder::VisitNames(const std::function<void(std::string_view name)>& visit) const {
  // The position belongs to the opening and stays where the last listing stopped, so every listing
  // but the first goes back to the start.
  if (listed_ && ::lseek(fd_, 0, SEEK_SET) != 0) return;
  listed_ = true;
  // Aligned for the entries, which are read in place through the cast below.
  alignas(struct dirent64) char buffer[16384];
  for (;;) {
    const ssize_t n = ::getdents64(fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      // Entries differ in length; each one tells how far on the next begins.
      at += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(name);
    }
  }
}

void Folder::RemoveRegularFile(const std::string& name) const {
  FileInfo info;
  if (InfoOf(name, info).ok() && info.kind == FileKind::kRegular) ::unlinkat(fd_, name.c_str(), 0);
}

Status Folder::RenameWithoutReplacing(const std::string& name, const Folder& to, const std::string& newName) const {
  // The kernel checks for newName and renames in one step, so a file created there meanwhile is
  // not overwritten.
  if (::renameat2(fd_, name.c_str(), to.fd_, newName.c_str(), RENAME_NOREPLACE) == 0) return Status::Ok();
  if (errno == EEXIST) return Status::Conflict(std::strerror(errno));
  // EINVAL is how a file system refuses the flag, and ENOSYS how a kernel without the call
  // answers. Only these lead to the fallback; any other reason is final.
  if (errno != EINVAL && errno != ENOSYS) return LastFailure();
  // A file system without the no-replace rename: a hard link, then the old
  // name's removal.
  if (::linkat(fd_, name.c_str(), to.fd_, newName.c_str(), 0) != 0)
    return errno == EEXIST ? Status::Conflict(std::strerror(errno)) : LastFailure();
  // Linking fails when newName exists, which keeps the promise not to replace. Until this removal
  // the file has both names, and if the removal fails, newName stays in place although a failure
  // is returned.
  return ::unlinkat(fd_, name.c_str(), 0) == 0 ? Status::Ok() : LastFailure();
}

Status Folder::Sync() const { return ::fsync(fd_) == 0 ? Status::Ok() : LastFailure(); }

Status Folder::CurrentPath(std::string& path) const {
  char text[PATH_MAX];
  // The kernel shows an open descriptor as a link to its present path, so a rename since Open is
  // reflected.
  const std::string link = "/proc/self/fd/" + std::to_string(fd_);
  const ssize_t n = ::readlink(link.c_str(), text, sizeof text);
  if (n < 0) return LastFailure();
  if (static_cast<size_t>(n) >= sizeof text) return SystemFailure(ENAMETOOLONG);
  path.assign(text, static_cast<size_t>(n));
  return Status::Ok();
}

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status InputFile::Open(const std::string& path) {
  Close();
  // Unlike OpenIn, this follows a symbolic link at the end of path.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return fd_ >= 0 ? Status::Ok() : LastFailure();
}

Status InputFile::OpenIn(const Folder& folder, const std::string& name) {
  Close();
  fd_ = ::openat(folder.fd_, name.c_str(), O_RDONLY | kOpenFlags);
  return fd_ >= 0 ? Status::Ok() : LastFailure();
}

Status InputFile::Info(FileInfo& info) const { return StatusAt(fd_, "", false, info); }

Status InputFile::ReadAll(uint64_t maxBytes, std::string& text, bool& over) {
  over = false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastFailure();
    if (n == 0) return Status::Ok();
    text.append(buffer, static_cast<size_t>(n));
    // text is appended to, so anything the caller left in it counts towards the limit. With an
    // empty text, a limit of 100000 and full reads, 65536 bytes pass and the second read reaches
    // 131072, which sets over; the excess stays in text.
    if (text.size() > maxBytes) {
      over = true;
      return Status::Ok();
    }
  }
}

Status InputFile::Read(char* buffer, size_t size, size_t& got) { return ReadSome(fd_, buffer, size, got); }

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

Status RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? Status::Ok() : LastFailure(); }

Status RemoveDirectory(const std::string& dir) { return ::rmdir(dir.c_str()) == 0 ? Status::Ok() : LastFailure(); }

Status MakeTemporaryDirectory(const std::string& prefix, std::string& dir) {
  const char* tmp = ::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X in this string itself, so
  // afterwards it holds the real name.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return LastFailure();
  dir = pattern;
  return Status::Ok();
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

Status ScratchFile::Open() {
  // A second Open keeps the file already held, with its content.
  if (fd_ >= 0) return Status::Ok();
  const char* tmp = ::getenv("TMPDIR");
  const std::string dir = tmp && *tmp ? tmp : "/tmp";
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ >= 0) return Status::Ok();
  // A file system without unnamed files: a named one, its name removed at once.
  std::string pattern = dir + "/.tolvik-scratch-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return LastFailure();
  ::unlink(pattern.c_str());
  return Status::Ok();
}

Status ScratchFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastFailure();
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the
    // other 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status::Ok();
}

// Writing and reading share one position, so without this call a Read after the last Write would
// find the end of the file.
Status ScratchFile::Rewind() { return ::lseek(fd_, 0, SEEK_SET) == 0 ? Status::Ok() : LastFailure(); }

Status ScratchFile::Read(char* buffer, size_t size, size_t& read) { return ReadSome(fd_, buffer, size, read); }

Status LockFile::Open(const Folder& folder, const std::string& name, const FileInfo& like, bool* readOnlyFileSystem) {
  Close();
  if (readOnlyFileSystem) *readOnlyFileSystem = false;
  created_ = false;
  // Tries the existing file first, then an exclusive creation. O_EXCL ensures that created_ is
  // true only for the opening that really made the file; if another one makes it between the two
  // attempts, the loop starts over and opens that.
  for (;;) {
    fd_ = ::openat(folder.fd_, name.c_str(), O_RDWR | kOpenFlags);
    if (fd_ >= 0) {
      writable_ = true;
      return Status::Ok();
    }
    if (errno == EACCES) {
      writable_ = false;
      // flock works on a read-only descriptor too, so the lock can still be taken; only writing
      // into the file is ruled out.
      fd_ = ::openat(folder.fd_, name.c_str(), O_RDONLY | kOpenFlags);
      return fd_ >= 0 ? Status::Ok() : LastFailure();
    }
    if (errno != ENOENT) break;
    fd_ = ::openat(folder.fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
    if (fd_ >= 0) {
      // The stream's owner may lock it: the super user gives it the
      // stream's owner and group (a lock file that keeps root's is locked
      // read-only by others). The mode whatever the umask.
      if (::geteuid() == 0 && ::fchown(fd_, like.owner, like.group) != 0) {
      }
      ::fchmod(fd_, 0600);
      writable_ = true;
      created_ = true;
      return Status::Ok();
    }
    if (errno != EEXIST) break;  // else created meanwhile: open it
  }
  // errno still comes from the openat that ended the loop.
  if (readOnlyFileSystem) *readOnlyFileSystem = errno == EROFS;
  return LastFailure();
}

Status LockFile::Info(FileInfo& info) const { return StatusAt(fd_, "", false, info); }

Status LockFile::RestrictToOwner() { return ::fchmod(fd_, 0600) == 0 ? Status::Ok() : LastFailure(); }

bool LockFile::TryLock(Status& why) {
  why = Status::Ok();
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      if (watch_ >= 0) ::close(watch_);  // held: nothing more to wait for
      watch_ = -1;
      return true;
    }
    if (errno == EINTR) continue;
    // EWOULDBLOCK means that another opening holds the lock, which is no failure, so why stays ok.
    if (errno != EWOULDBLOCK) why = LastFailure();
    return false;
  }
}

std::string LockFile::Read(size_t offset, size_t size) const {
  std::string bytes(size, '\0');
  // Reads at an offset without moving the descriptor's position; a short read shortens the result.
  const ssize_t n = ::pread(fd_, bytes.data(), size, static_cast<off_t>(offset));
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

bool LockFile::Write(size_t offset, const std::string& bytes) {
  return ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
}

void LockFile::WaitForRelease(std::chrono::milliseconds wait) {
  // A holder that releases or dies closes its descriptor, which inotify
  // reports as a close of the lock file: the file opened, watched through
  // its descriptor's name, whatever its own name now is.
  if (watch_ == -1) {
    // IN_NONBLOCK is what lets the draining loop at the end of this function stop once the queue
    // is empty.
    watch_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const std::string opened = "/proc/self/fd/" + std::to_string(fd_);
    if (watch_ >= 0 &&
        ::inotify_add_watch(watch_, opened.c_str(), IN_CLOSE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
      ::close(watch_);
      watch_ = -2;
    }
    // A failed inotify_init1 ends in -2 as well, so later calls do not try again.
    if (watch_ < 0) watch_ = -2;
    return;
  }
  struct pollfd p = {watch_, POLLIN, 0};
  const int timeout = static_cast<int>(wait.count());
  // Without a watch, poll gets no descriptor and simply sleeps for the timeout, so a caller that
  // retries TryLock in a loop is still slowed down.
  if (::poll(watch_ >= 0 ? &p : nullptr, watch_ >= 0 ? 1 : 0, timeout) > 0) {
    char events[4096];
    // Empties the queue, or the next poll would return at once for events already seen.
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

Status AppendFile::Open(const Folder& folder, const std::string& name, unsigned owner, unsigned group) {
  Close();
  created_ = false;
  for (;;) {
    // O_APPEND puts each write at the file's end as it is at that moment, even when another
    // opening has made it grow. Reading is asked for as well because LastByte needs it.
    fd_ = ::openat(folder.fd_, name.c_str(), O_RDWR | O_APPEND | kOpenFlags);
    if (fd_ >= 0) return Status::Ok();
    if (errno != ENOENT) return LastFailure();
    fd_ = ::openat(folder.fd_, name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | kOpenFlags, 0600);
    if (fd_ >= 0) {
      if (::geteuid() == 0 && ::fchown(fd_, owner, group) != 0) {
        // Taken before Close and unlinkat can change errno. The new file is removed again, so that
        // no later opening finds one with the wrong owner; LockFile::Open, in contrast, carries on
        // when fchown fails.
        const Status s = LastFailure();
        Close();
        ::unlinkat(folder.fd_, name.c_str(), 0);
        return s;
      }
      ::fchmod(fd_, 0600);
      created_ = true;
      return Status::Ok();
    }
    if (errno != EEXIST) return LastFailure();  // else created meanwhile: open it
  }
}

Status AppendFile::Info(FileInfo& info) const { return StatusAt(fd_, "", false, info); }

Status AppendFile::RestrictToOwner() { return ::fchmod(fd_, 0600) == 0 ? Status::Ok() : LastFailure(); }

std::optional<char> AppendFile::LastByte() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0 || st.st_size == 0) return std::nullopt;
  char byte = 0;
  // The last byte lies at the size less one: offset 9 in a file of 10 bytes.
  return ::pread(fd_, &byte, 1, st.st_size - 1) == 1 ? std::optional<char>(byte) : std::nullopt;
}

Status AppendFile::Append(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The first done bytes are already in the file at this point, so a failure does not mean
      // that nothing was appended.
      return LastFailure();
    }
    done += static_cast<size_t>(n);
  }
  // Synced once, after the last byte, so an ok result covers the whole of bytes.
  return ::fsync(fd_) == 0 ? Status::Ok() : LastFailure();
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tolvik_host::os
