// Stream files (their text: stream_text.h) loaded and saved as the host keeps
// them. Loading reads only a regular file of at most kMaxStreamFileBytes (a
// FIFO, device, socket or directory is refused before anything is read, and
// never waited on) and refuses the whole file on the first fault. Saving
// follows symbolic links to the file they name and replaces that file
// atomically in its own directory (hostsdk/atomic_file.h), keeping its mode,
// owner and group, so a failed or killed save leaves the old file as it was
// and readers always see a whole version.
//
// The functions keep no state and may be called from any thread on distinct
// files; on one file, edits go through LockStreamForEdit. Every file
// operation goes through the seam to the system (os_files.h).
#pragma once

#include <cstdint>
#include <string>

#include "edit/os_files.h"
#include "edit/status.h"
#include "edit/stream_lock.h"
#include "edit/stream_record.h"

namespace tolvik_host {

// The largest stream file read: 256 MiB, room for 10^6 slots of about 250
// bytes each in the saved form.
constexpr uint64_t kMaxStreamFileBytes = uint64_t{256} << 20;

// The file that an edit's path names, as LockStreamForEdit checked it: the
// path with symbolic links resolved, and its status. While the lock is held
// no other edit replaces the file, so the load and the save of that edit take
// it from here instead of resolving and checking the path again.
struct LockedStreamFile {
  std::string file;
  os::FileInfo status;
};

// With locked (the edit's lock held), the file is read from locked->file,
// whose type and size are already checked; the file read is checked again
// either way.
Status LoadStreamFile(const std::string& path, StreamRecord& out, const LockedStreamFile* locked = nullptr);

// With locked (the edit's lock held), locked->file is replaced, keeping the
// mode, owner and group of locked->status. A failure is an I/O failure.
Status SaveStreamFile(const std::string& path, const StreamRecord& record, const LockedStreamFile* locked = nullptr);

// Takes the stream's lock for an edit (read, hook, save), after checking that
// a save can keep the file as the user keeps it: the path resolves (through
// symbolic links) to a regular file within the size limit, with one hard link,
// that this user may write in a directory this user may write, and, unless
// root, that the user owns and whose group the user is in (a save could not
// keep them otherwise). Every refusal (invalid input) comes before anything
// is read, with a message naming path; a lock that stays taken is busy. The
// lock is published with note (what this holder does, for a waiter that
// gives up) and, when the last holder was killed holding it, the temporary
// files that its save left beside the file are removed. locked receives the
// file and status checked, for the edit's load and save.
Status LockStreamForEdit(const std::string& path, const std::string& note, const StreamLockOptions& options,
                         StreamLock& lock, LockedStreamFile& locked);

}  // namespace tolvik_host
