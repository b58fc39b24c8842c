#include "edit/stream_lock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "edit/side_files.h"

namespace tolvik_host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest sleep between two tries where no release is reported (a file
// system without change notices, a holder on another machine).
constexpr milliseconds kPollPeriod{50};

constexpr char kHeld = '1';
constexpr char kReleased = '0';

// The note of a holder that has marked the lock held; "" otherwise.
std::string ReadNote(const os::LockFile& file) {
  const std::string record = file.Read(0, 1 + StreamLock::kMaxNote);
  if (record.size() <= 1 || record[0] != kHeld) return "";
  std::string note(record.data() + 1, ::strnlen(record.data() + 1, record.size() - 1));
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

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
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

Status StreamLock::Acquire(const std::string& file, const std::string& name, const StreamLockOptions& options,
                           const os::FileInfo& stream, const std::string& note) {
  Release();
  Status s = ownFolder_.Open(SideFilesOf(file).dir);
  if (!s.ok()) return s.Prefixed(name + ": cannot open its folder: ");
  return Acquire(ownFolder_, file, name, options, stream, note);
}

Status StreamLock::Refuse(const std::string& why) {
  file_.Close();
  return Status::InvalidInput(name_ + ": cannot lock it: its lock file " + lockPath_ + " " + why +
                              "; nothing was written to it");
}

Status StreamLock::Acquire(const os::Folder& folder, const std::string& file, const std::string& name,
                           const StreamLockOptions& options, const os::FileInfo& stream, const std::string& note,
                           unsigned user) {
  if (&folder != &ownFolder_) {
    Release();
    ownFolder_.Close();
  }
  waited_ = stale_ = leftoversPossible_ = false;
  folder_ = &folder;
  name_ = name;
  const size_t slash = file.rfind('/');
  lockName_ = LockFileName(slash == std::string::npos ? file : file.substr(slash + 1));
  lockPath_ = SideFilesOf(file).lock;
  bool readOnlyFileSystem = false;
  Status s = file_.Open(folder, lockName_, stream, &readOnlyFileSystem);
  if (readOnlyFileSystem) return Status::InvalidInput(name + ": cannot save: the file is on a read-only file system");
  if (!s.ok()) return s.Prefixed(name + ": cannot lock " + lockPath_ + ": ");

  // What was opened must be the stream's own lock file, not a file that
  // somebody put there under its name.
  os::FileInfo info;
  if (!(s = file_.Info(info)).ok()) {
    file_.Close();
    return s.Prefixed(name + ": cannot lock " + lockPath_ + ": ");
  }
  if (info.kind != os::FileKind::kRegular) return Refuse(std::string("is not a regular file (") + os::KindName(info.kind) + ")");
  if (info.links != 1)
    return Refuse("has " + std::to_string(info.links) +
                  " hard links, so writing it would write another file too; remove it, and the next edit makes a "
                  "new one");
  if (info.owner != user && info.owner != stream.owner)
    return Refuse("belongs to another user (user id " + std::to_string(info.owner) +
                  "), who could block or read this edit; remove it, and the next edit makes a new one");
  if (!file_.writable() && info.owner != 0)
    return Refuse("may not be written by you (mode " + Octal(info.mode) + ")");
  // A lock file that others may open lets them hold the lock: since it is the
  // stream owner's, it is made the owner's alone.
  if (file_.writable() && info.owner == stream.owner && (info.mode & 077) != 0) (void)file_.RestrictToOwner();
  lockId_ = info.id;

  const Clock::time_point deadline = Clock::now() + options.wait;
  for (;;) {
    if (file_.TryLock(s)) break;
    if (!s.ok()) {
      file_.Close();
      return s.Prefixed(name + ": cannot lock " + lockPath_ + ": ");
    }
    const std::string holder = ReadNote(file_);
    const Clock::time_point now = Clock::now();
    const bool abandoned = options.abandon && options.abandon();
    if (now >= deadline || abandoned) {
      file_.Close();
      return Status::Busy(name + ": another program is editing it" + (holder.empty() ? "" : " (" + holder + ")") +
                          (abandoned ? "; gave up waiting" : "; gave up after waiting " + Seconds(options.wait)));
    }
    if (!waited_) {
      waited_ = true;
      if (options.onWait) options.onWait(holder);
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    file_.WaitForRelease(std::min(left, kPollPeriod));
  }
  // Some slack after the start: the wall clock may be set forward then.
  constexpr int64_t kStartSlack = int64_t{60} * 1000000000;
  leftoversPossible_ = file_.created() || !file_.writable() || info.modified < os::SystemStart() + kStartSlack;
  if (file_.writable()) {
    stale_ = !file_.created() && file_.Read(0, 1) == std::string(1, kHeld);
    leftoversPossible_ = leftoversPossible_ || stale_;
    if (!file_.Write(0, Record(note))) {
      // Without its mark the lock still excludes; only a waiter's message and
      // the detection of a killed holder go without.
    }
  }
  return Status::Ok();
}

Status StreamLock::CheckStillHeld() const {
  if (!file_.open() || !folder_) return Status::Internal("the stream is not locked");
  os::FileInfo now;
  const Status s = folder_->InfoOf(lockName_, now);
  if (s.ok() && now.id == lockId_) return Status::Ok();
  return Status::Conflict(name_ + ": its lock file " + lockPath_ +
                          " was removed or replaced while this edit held it, so another program may be editing "
                          "the file");
}

Status StreamLock::Publish(const std::string& note) {
  if (!file_.open()) return Status::Internal("the stream is not locked");
  if (!file_.writable()) return Status::Ok();  // a read-only lock file: nobody learns the note
  if (!file_.Write(1, Record(note).substr(1))) return Status::Io("cannot write the lock's note");
  return Status::Ok();
}

void StreamLock::Release() {
  if (!file_.open()) return;
  if (file_.writable() && !file_.Write(0, std::string(1, kReleased))) {
    // The next holder takes the lock as stale and sweeps; no harm done.
  }
  file_.Close();  // drops the lock, and tells a waiter
  ownFolder_.Close();
  folder_ = nullptr;
}

}  // namespace tolvik_host
