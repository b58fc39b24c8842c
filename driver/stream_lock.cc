#include "stream_lock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hostsdk/atomic_file.h"

namespace tolvik_host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A holder that dies or unlocks closes its descriptor, which inotify reports
// as a close of the lock file; the poll below wakes on it. The period bounds
// the delay where no event arrives (a file system without inotify, a holder
// on another machine).
constexpr milliseconds kPollPeriod{50};

std::string ErrnoText() { return std::strerror(errno); }

// Opens (creating) the lock file: read-write so that the holder can publish,
// read-only where only that is allowed. A new lock file takes the stream's
// permission bits and, for root, its owner, so that whoever may edit the
// stream may lock it.
int OpenLockFile(const std::string& lockPath, const std::string& file, bool& writable) {
  struct stat stream;
  const bool haveStream = ::stat(file.c_str(), &stream) == 0;
  const mode_t mode = haveStream ? (stream.st_mode & 0666) : 0600;
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    writable = true;
    return fd;
  }
  if (errno == ENOENT) {
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      if (haveStream && ::geteuid() == 0 && ::fchown(fd, stream.st_uid, stream.st_gid) != 0) {
        // The root-owned lock file still works for root; others then lock read-only.
      }
      ::fchmod(fd, mode);
      writable = true;
      return fd;
    }
    if (errno == EEXIST) return OpenLockFile(lockPath, file, writable);  // created meanwhile
    return -1;
  }
  if (errno == EACCES) {
    writable = false;
    return ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
  }
  return -1;
}

// The lock file is a regular file and still the one at its path.
bool StillAtPath(int fd, const std::string& lockPath) {
  struct stat held, now;
  return ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::lstat(lockPath.c_str(), &now) == 0 &&
         held.st_dev == now.st_dev && held.st_ino == now.st_ino;
}

std::string ReadNote(int fd) {
  char buffer[StreamLock::kMaxNote];
  ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return "";
  std::string note(buffer, static_cast<size_t>(n));
  // The note is another program's text, shown on this one's terminal.
  for (char& c : note)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!note.empty() && note.back() == ' ') note.pop_back();
  return note;
}

std::string Seconds(milliseconds wait) {
  const double s = wait.count() / 1000.0;
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

}  // namespace

std::chrono::milliseconds DefaultLockWait() {
  const char* text = std::getenv("TOLVIK_LOCK_WAIT");
  if (text && *text) {
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (errno == 0 && *end == '\0' && std::isfinite(seconds) && seconds >= 0 && seconds <= 3600)
      return milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
  }
  return milliseconds(10000);
}

std::string StreamLock::LockPathFor(const std::string& file) {
  const std::string prefix = hostsdk::TempFilePrefix(file);  // ".NAME.tmp-"
  return hostsdk::DirectoryOf(file) + "/" + prefix.substr(0, prefix.size() - 4) + "lock";
}

StreamLock::StreamLock(StreamLock&& other) noexcept : fd_(other.fd_), writable_(other.writable_) {
  other.fd_ = -1;
}

StreamLock& StreamLock::operator=(StreamLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    writable_ = other.writable_;
    other.fd_ = -1;
  }
  return *this;
}

Status StreamLock::Acquire(const std::string& file, const std::string& name, const StreamLockOptions& options) {
  Release();
  const std::string lockPath = LockPathFor(file);
  const Clock::time_point deadline = Clock::now() + options.wait;
  int watch = -1;  // inotify, set up on the first refusal only
  bool told = false;
  Status result = Status::Ok();
  // A waiter keeps its descriptor open while it waits: a close would wake
  // the other waiters for nothing.
  int fd = -1;
  for (;;) {
    if (fd < 0 && (fd = OpenLockFile(lockPath, file, writable_)) < 0) {
      result = Status::Error(name + ": cannot lock " + lockPath + ": " + ErrnoText());
      break;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (StillAtPath(fd, lockPath)) {
        fd_ = fd;
        if (writable_ && ::ftruncate(fd_, 0) != 0) {
          // A stale note of a killed holder may stay; it is only text.
        }
        break;
      }
      ::close(fd);  // removed or replaced while we locked it: lock the new one
      fd = -1;
      continue;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      result = Status::Error(name + ": cannot lock " + lockPath + ": " + ErrnoText());
      ::close(fd);
      break;
    }
    const std::string note = ReadNote(fd);
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      ::close(fd);
      result = Status::Error(name + ": another program is editing it" + (note.empty() ? "" : " (" + note + ")") +
                             "; gave up after waiting " + Seconds(options.wait));
      break;
    }
    if (!told) {
      told = true;
      if (options.onWait) options.onWait(note);
    }
    if (watch == -1) {
      watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      // Watch, then try again at once: a release between the refusal above
      // and the watch would otherwise go unseen until the poll period ends.
      if (watch >= 0 && ::inotify_add_watch(watch, lockPath.c_str(), IN_CLOSE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(watch);
        watch = -2;
      }
      if (watch < 0) watch = -2;  // no inotify: poll by the period alone
      continue;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    const int timeout = static_cast<int>(std::min(left, kPollPeriod).count());
    if (watch >= 0) {
      struct pollfd p = {watch, POLLIN, 0};
      if (::poll(&p, 1, timeout) > 0) {
        char events[4096];
        while (::read(watch, events, sizeof events) > 0) {
        }
      }
    } else {
      ::poll(nullptr, 0, timeout);
    }
    if (!StillAtPath(fd, lockPath)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (watch >= 0) ::close(watch);
  return result;
}

Status StreamLock::Publish(const std::string& note) {
  if (fd_ < 0) return Status::Error("the stream is not locked");
  if (!writable_) return Status::Ok();  // a read-only lock file: nobody learns the note
  const std::string text = note.substr(0, kMaxNote);
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    return Status::Error("cannot write the lock's note: " + ErrnoText());
  return Status::Ok();
}

void StreamLock::Release() {
  if (fd_ < 0) return;
  if (writable_ && ::ftruncate(fd_, 0) != 0) {
    // The next holder clears it.
  }
  ::close(fd_);  // drops the lock, and tells a waiter through inotify
  fd_ = -1;
}

}  // namespace tolvik_host
