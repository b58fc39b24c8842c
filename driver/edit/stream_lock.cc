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
  waited_ = stale_ = false;
  const std::string lockPath = SideFilesOf(file).lock;
  bool readOnlyFileSystem = false;
  Status s = file_.Open(lockPath, stream, &readOnlyFileSystem);
  if (readOnlyFileSystem) return Status::InvalidInput(name + ": cannot save: the file is on a read-only file system");
  if (!s.ok()) return s.Prefixed(name + ": cannot lock " + lockPath + ": ");

  const Clock::time_point deadline = Clock::now() + options.wait;
  for (;;) {
    if (file_.TryLock(s)) break;
    if (!s.ok()) {
      file_.Close();
      return s.Prefixed(name + ": cannot lock " + lockPath + ": ");
    }
    const std::string holder = ReadNote(file_);
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      file_.Close();
      return Status::Busy(name + ": another program is editing it" + (holder.empty() ? "" : " (" + holder + ")") +
                          "; gave up after waiting " + Seconds(options.wait));
    }
    if (!waited_) {
      waited_ = true;
      if (options.onWait) options.onWait(holder);
    }
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1);
    file_.WaitForRelease(std::min(left, kPollPeriod));
  }
  if (file_.writable()) {
    stale_ = file_.Read(0, 1) == std::string(1, kHeld);
    if (!file_.Write(0, Record(note))) {
      // Without its mark the lock still excludes; only a waiter's message and
      // the detection of a killed holder go without.
    }
  }
  return Status::Ok();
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
}

}  // namespace tolvik_host
