// Stream files (their text: stream_text.h) loaded and saved as the host keeps
// them. Loading reads only a regular file of at most kMaxStreamFileBytes (a
// FIFO, device, socket or directory is refused before anything is read, and
// never waited on) and refuses the whole file on the first fault. Saving
// follows symbolic links to the file they name and replaces that file
// atomically in its own folder (hostsdk/atomic_file.h), keeping its mode,
// owner and group, so a failed or killed save leaves the old file as it was
// and readers always see a whole version.
//
// An edit works on what it locked (LockStreamForEdit): the file's folder held
// open, the file opened relative to it and checked to be the file that was
// checked, read from that opening, and saved into that folder only while its
// name still names the file that was read and the lock is still the stream's.
// A file that another program replaces, links, moves or removes meanwhile is
// refused, never followed; a folder moved meanwhile is followed, the save
// going into it wherever it now is. Linux has no rename that compares the
// file it replaces, so a replacement in the moment between the last check and
// the rename is not seen.
//
// The functions keep no state and may be called from any thread on distinct
// files; on one file, edits go through LockStreamForEdit. Every file
// operation goes through the seam to the system (os_files.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "edit/os_files.h"
#include "edit/status.h"
#include "edit/stream_lock.h"
#include "edit/stream_record.h"
#include "edit/stream_text.h"

namespace tolvik_host {

// The largest stream file read, and so saved: 256 MiB, room for 10^6 slots of
// about 250 bytes each in the saved form.
constexpr uint64_t kMaxStreamFileBytes = uint64_t{256} << 20;

// The stream file that an edit works on, as LockStreamForEdit checked and
// opened it.
struct LockedStreamFile {
  std::string file;        // its path when locked (symbolic links resolved); "" when reached through a folder given
  os::Folder folder;       // its folder, held open
  std::string name;        // its name in folder
  os::FileInfo status;     // the file opened, as checked
  os::InputFile input;     // open for the edit's read
  const StreamLock* lock = nullptr;
  unsigned user = 0;       // the effective user that checked it
  // The save's new version, created beside the file when it is locked, so
  // that a folder that takes no new file refuses the edit before the hook;
  // removed unless the save puts it in place.
  os::ReplacementFile replacement;
};

// What a save did: whether the new version is in place (replaced), made to
// survive a power loss (durable: the folder synced), and, when the file's
// folder was moved during the edit, where the file now is.
struct SavedStream {
  bool replaced = false;
  bool durable = false;
  std::optional<std::string> movedTo;
};

// Reads the stream file that path names. With locked (the edit's lock
// held), reads locked's opening instead, and refuses a stream whose saved
// text could not be read back (over the limit) before anything is changed.
Status LoadStreamFile(const std::string& path, StreamRecord& out, LockedStreamFile* locked = nullptr);
// The edit's load: locked's opening read straight into the host's lists,
// checked as above.
Status LoadStreamFile(const std::string& path, LockedStreamFile& locked, HostStream& out);

// Saves record into the stream file that path names (links followed), or,
// with locked, into locked's file in its folder, keeping the mode, owner and
// group that the file has just before the rename. A refusal of a file that
// changed since it was read is a conflict; other failures are I/O. saved, when
// given, says what the save did, also on failure (a failed folder sync after
// the rename: replaced, not durable).
Status SaveStreamFile(const std::string& path, const StreamRecord& record, LockedStreamFile* locked = nullptr,
                      SavedStream* saved = nullptr);
// The edit's save, from the host's lists into locked's file, its text
// written in pieces as it is made: no second copy of the stream is held.
Status SaveStreamFile(const std::string& path, const HostStream& stream, LockedStreamFile& locked,
                      SavedStream* saved = nullptr);

// Takes the stream's lock for an edit (read, hook, save), after checking that
// a save can keep the file as the user keeps it: the path resolves (through
// symbolic links) to a regular file within the size limit, with one hard link,
// neither immutable nor append-only, whose lock and temporary files' names
// its folder's file system takes, that this user may write in a folder this
// user may write (neither immutable nor append-only), and, unless root, that
// the user owns and whose group the user is in (a save could not keep them
// otherwise). Every refusal (invalid input) comes before anything is read,
// with a message naming path; a lock that stays taken is busy. The lock is
// published with note (what this holder does, for a waiter that gives up),
// the temporary files that killed saves of the stream left beside it are
// removed, the save's temporary file is created, and the file is opened for
// the edit's read (OpenStreamFileIn).
//
// With folder, path is a name in that folder (a server's held folder), not
// followed when it is a symbolic link; the edit holds an opening of its own,
// and messages name the file shownAs when given (its last part the name).
Status LockStreamForEdit(const std::string& path, const std::string& note, const StreamLockOptions& options,
                         StreamLock& lock, LockedStreamFile& locked, const os::Folder* folder = nullptr,
                         const std::string& shownAs = "");

// Opens name in folder for reading as a stream file, for whoever resolves
// names once relative to a folder held open (the datasheet server, the edit):
// never through a symbolic link, refused unless a regular file within the
// size limit, checked before it is opened (so that nothing is opened that
// could block or never end) and again on what was opened, which must be the
// file checked (device and inode). A name that another program changes in
// between is checked and opened again, three tries at most, then refused.
// check, when given, is what the file must further be (run on each try's
// status); shownAs names the file in messages. info receives the status of
// the file opened.
Status OpenStreamFileIn(const os::Folder& folder, const std::string& name, const std::string& shownAs,
                        os::InputFile& input, os::FileInfo& info,
                        const std::function<Status(const os::FileInfo&)>& check = {});

// Reads and parses a stream file opened by OpenStreamFileIn (info its status).
Status ReadStreamFile(os::InputFile& input, const os::FileInfo& info, const std::string& shownAs, StreamRecord& out);

// The summary of a stream file opened by OpenStreamFileIn, for a folder's
// listing: read in blocks, with every check of ReadStreamFile, keeping what
// stream_text.h's summary keeps.
Status SummarizeStreamFile(os::InputFile& input, const std::string& shownAs, StreamSummary& out);

}  // namespace tolvik_host
