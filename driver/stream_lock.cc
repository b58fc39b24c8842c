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
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(lockPath.c_str(), O_RDWR | kFlags);
  if (fd >= 0) {
    writable = true;
    return fd;
  }
  if (errno == ENOENT) {
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0600);
    if (fd >= 0) {
      struct stat stream;
      if (::stat(file.c_str(), &stream) == 0) {
        if (::geteuid() == 0 && ::fchown(fd, stream.st_uid, stream.st_gid) != 0) {
          // A root-owned lock file still works; others then lock it read-only.
        }
        ::fchmod(fd, stream.st_mode & 0666);
      }
      writable = true;
      return fd;
    }
    if (errno == EEXIST) return OpenLockFile(lockPath, file, writable);  // created meanwhile
    return -1;
  }
  if (errno == EACCES) {
    writable = false;
    return ::open(lockPath.c_str(), O_RDONLY | kFlags);
  }
  return -1;
}

constexpr char kHeld = '1';
constexpr char kReleased = '0';

// The note of a holder that has marked the lock held; "" otherwise.
std::string ReadNote(int fd) {
  char record[1 + StreamLock::kMaxNote];
  const ssize_t n = ::pread(fd, record, sizeof record, 0);
  if (n <= 1 || record[0] != kHeld) return "";
  std::string note(record + 1, ::strnlen(record + 1, static_cast<size_t>(n - 1)));
  // The note is another program's text, shown on this one's terminal.
  for (char& c : note)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!note.empty() && note.back() == ' ') note.pop_back();
  return note;
}

// The mark and the note as one record, so that a write never changes the
// file's size (a size change costs several times an in-place write).
std::string Record(const std::string& note) {
  std::string record(1 + StreamLock::kMaxNote, '\0');
  record[0] = kHeld;
  record.replace(1, std::min(note.size(), StreamLock::kMaxNote), note, 0, StreamLock::kMaxNote);
  return record;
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
  const size_t slash = file.rfind('/');
  std::string path = slash == std::string::npos ? "./" : file.substr(0, slash + 1);
  path.append(".").append(file, slash == std::string::npos ? 0 : slash + 1).append(".lock");
  return path;
}

StreamLock::StreamLock(StreamLock&& other) noexcept { *this = std::move(other); }

StreamLock& StreamLock::operator=(StreamLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    writable_ = other.writable_;
    waited_ = other.waited_;
    stale_ = other.stale_;
    busy_ = other.busy_;
    other.fd_ = -1;
  }
  return *this;
}

Status StreamLock::Acquire(const std::string& file, const std::string& name, const StreamLockOptions& options,
                           const std::string& note) {
  Release();
  waited_ = stale_ = busy_ = false;
  const std::string lockPath = LockPathFor(file);
  const int fd = OpenLockFile(lockPath, file, writable_);
  if (fd < 0 && errno == EROFS) return Status::Error(name + ": cannot save: the file is on a read-only file system");
  if (fd < 0) return Status::Error(name + ": cannot lock " + lockPath + ": " + ErrnoText());

  const Clock::time_point deadline = Clock::now() + options.wait;
  int watch = -1;  // inotify, set up on the first refusal only; -2: none to be had
  Status result = Status::Ok();
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      result = Status::Error(name + ": cannot lock " + lockPath + ": " + ErrnoText());
      break;
    }
    const std::string holder = ReadNote(fd);
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      busy_ = true;
      result = Status::Error(name + ": another program is editing it" + (holder.empty() ? "" : " (" + holder + ")") +
                             "; gave up after waiting " + Seconds(options.wait));
      break;
    }
    if (!waited_) {
      waited_ = true;
      if (options.onWait) options.onWait(holder);
    }
    if (watch == -1) {
      // Watch, then try again at once: a release between the refusal above
      // and the watch would otherwise go unseen until the poll period ends.
      watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      if (watch >= 0 && ::inotify_add_watch(watch, lockPath.c_str(), IN_CLOSE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(watch);
        watch = -2;
      }
      if (watch < 0) watch = -2;
      continue;
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    const int timeout = static_cast<int>(std::min(left, kPollPeriod).count());
    struct pollfd p = {watch, POLLIN, 0};
    if (::poll(watch >= 0 ? &p : nullptr, watch >= 0 ? 1 : 0, timeout) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
  }
  if (watch >= 0) ::close(watch);
  if (!result.ok()) {
    ::close(fd);
    return result;
  }
  fd_ = fd;
  if (writable_) {
    char mark = kReleased;
    stale_ = ::pread(fd_, &mark, 1, 0) == 1 && mark == kHeld;
    const std::string record = Record(note);
    if (::pwrite(fd_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
      // Without its mark the lock still excludes; only a waiter's message and
      // the detection of a killed holder go without.
    }
  }
  return result;
}

Status StreamLock::Publish(const std::string& note) {
  if (fd_ < 0) return Status::Error("the stream is not locked");
  if (!writable_) return Status::Ok();  // a read-only lock file: nobody learns the note
  const std::string record = Record(note);
  if (::pwrite(fd_, record.data() + 1, record.size() - 1, 1) != static_cast<ssize_t>(record.size() - 1))
    return Status::Error("cannot write the lock's note: " + ErrnoText());
  return Status::Ok();
}

void StreamLock::Release() {
  if (fd_ < 0) return;
  if (writable_ && ::pwrite(fd_, &kReleased, 1, 0) != 1) {
    // The next holder takes the lock as stale and sweeps; no harm done.
  }
  ::close(fd_);  // drops the lock, and tells a waiter through inotify
  fd_ = -1;
}

}  // namespace tolvik_host
