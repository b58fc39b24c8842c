// The exclusive lock that serializes the edits of one stream file: whoever
// holds it may read the stream, run a hook (questions to a person included)
// and save, and nobody else that locks the same file does so meanwhile.
//
// The lock is an advisory whole-file lock (os::LockFile: flock(2) on POSIX) on
// ".NAME.lock" beside the file (side_files.h), in the directory of the file
// that the path names: the stream itself is replaced by every save, and a
// lock on an inode that the save renames away would bind nobody. The lock file
// is created on first use and stays; do not remove it while an edit may run.
// The kernel drops the lock when its holder's descriptor closes, so a killed
// run never blocks the next. It is the only lock of a stream: each
// acquisition opens the lock file anew, so that two threads of one process
// exclude each other as two processes do.
//
// A holder publishes a short note of what it is doing ("a question is
// waiting in the page"); a waiter that gives up includes it in its message.
// The lock file is a fixed record, written in place: a mark byte ('1' while
// held, '0' once released) and the note, padded with NULs to kMaxNote bytes.
// A mark still set when the lock is acquired tells that the last holder was
// killed holding it (stale()).
//
// Each StreamLock owns one opening of the lock file (and, only while waiting,
// a watch of it), released by Release or the destructor. Locks are not
// reentrant: a second acquisition of a file already held, from any thread,
// waits like any other. Distinct objects may be used from any threads; one
// object belongs to one thread at a time.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "edit/os_files.h"
#include "edit/status.h"

namespace tolvik_host {

struct StreamLockOptions {
  // How long to wait for another holder; zero: try once.
  std::chrono::milliseconds wait{10000};
  // Called once, with the holder's note (maybe empty), when the lock is busy
  // and the wait begins.
  std::function<void(const std::string& note)> onWait;
};

// The wait that tolvik-host uses: the environment variable TOLVIK_LOCK_WAIT
// (seconds, a decimal number from 0 to 3600) when set and valid, else 10 s.
std::chrono::milliseconds DefaultLockWait();

class StreamLock {
 public:
  StreamLock() = default;
  ~StreamLock() { Release(); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

  // Locks the stream file at file, a path without symbolic links (resolve
  // first), and publishes note; name is what messages call it, and a new
  // lock file takes the permissions of stream (the file's status). Fails when
  // the lock file cannot be opened, or after the wait, busy, with the one
  // refusal text "NAME: another program is editing it (NOTE); gave up after
  // waiting N s".
  Status Acquire(const std::string& file, const std::string& name, const StreamLockOptions& options,
                 const os::FileInfo& stream, const std::string& note = "");

  // Replaces the holder's note (at most kMaxNote bytes are kept).
  Status Publish(const std::string& note);

  // Marks the lock released and unlocks; nothing when not held.
  void Release();

  bool held() const { return file_.open(); }
  // The lock was busy when Acquire began: another holder may have changed
  // the file meanwhile.
  bool waited() const { return waited_; }
  // The last holder was killed holding the lock: it left its mark.
  bool stale() const { return stale_; }

  static constexpr size_t kMaxNote = 200;

 private:
  os::LockFile file_;
  bool waited_ = false;
  bool stale_ = false;
};

}  // namespace tolvik_host
