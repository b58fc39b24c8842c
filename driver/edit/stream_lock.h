// The exclusive lock that serializes the edits of one stream file: whoever
// holds it may read the stream, run a hook (questions to a person included)
// and save, and nobody else that locks the same file does so meanwhile.
//
// The lock is an advisory whole-file lock (os::LockFile: flock(2) on POSIX) on
// ".NAME.lock" beside the file (side_files.h), in the folder of the file
// that the path names, opened relative to that folder held open: the stream
// itself is replaced by every save, and a lock on an inode that the save
// renames away would bind nobody. The lock file is created on first use, mode
// 0600 and the stream owner's, and stays; do not remove it while an edit may
// run (a holder whose lock file was removed or replaced learns it from
// CheckStillHeld). The kernel drops the lock when its holder's descriptor
// closes, so a killed run never blocks the next. It is the only lock of a
// stream: each acquisition opens the lock file anew, so that two threads of
// one process exclude each other as two processes do.
//
// The lock file is written in place, so it must not be turned against the one
// who locks: it is used only when it is a regular file with one link, owned by
// the locking user or by the stream's owner, and it is locked read-only (no
// note, no mark) only when it is root's and this user may not write it.
// Anything else is refused, naming it, and nothing is written into it.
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
  // Asked while the lock is busy, before each wait: true gives the wait up at
  // once (busy), as when a server stops.
  std::function<bool()> abandon;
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

  // Locks the stream file whose folder is held open as folder, at file (a
  // path without symbolic links, whose last part is the file's name in
  // folder; messages name the lock file by it), and publishes note. name is
  // what messages call the stream; stream is its status (a new lock file
  // takes its owner). The folder must stay open while the lock is held.
  // Fails when the lock file cannot be opened or may not be used (invalid
  // input), or after the wait, busy, with the one refusal text "NAME:
  // another program is editing it (NOTE); gave up after waiting N s" ("...;
  // gave up waiting" when abandoned). user
  // is the effective user that locks.
  Status Acquire(const os::Folder& folder, const std::string& file, const std::string& name,
                 const StreamLockOptions& options, const os::FileInfo& stream, const std::string& note = "",
                 unsigned user = os::EffectiveUser());
  // The same, with the folder of file opened for the lock alone.
  Status Acquire(const std::string& file, const std::string& name, const StreamLockOptions& options,
                 const os::FileInfo& stream, const std::string& note = "");

  // Whether the lock file's name still names the file locked (a conflict
  // when it was removed or replaced meanwhile: another program may then be
  // editing the stream).
  Status CheckStillHeld() const;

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
  // A killed holder's save may have left temporary files beside the stream:
  // the lock is stale, or its lock file is new, may not be marked (read-only)
  // or was last written before the system started (a power loss takes a
  // mark that was never synced, while a save's synced temporary file stays).
  bool leftoversPossible() const { return leftoversPossible_; }

  static constexpr size_t kMaxNote = 200;

 private:
  Status Refuse(const std::string& why);

  os::Folder ownFolder_;
  const os::Folder* folder_ = nullptr;
  std::string lockName_;  // in folder_
  std::string lockPath_;  // for messages
  std::string name_;
  os::FileId lockId_;
  os::LockFile file_;
  bool waited_ = false;
  bool stale_ = false;
  bool leftoversPossible_ = false;
};

}  // namespace tolvik_host
