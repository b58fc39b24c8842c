// The host's stored form of a stream: a JSON file holding the stream's name
// and its slots in order, each with its exact value text, its unsigned 64-bit
// value tag and its exact facet blob:
//
//   { "stream": "S-101",
//     "slots": [ {"name": "TEMPERATURE", "value": "25\nC", "tag": 0,
//                 "facets": "Loc=2006"} ] }
//
// Loading reads only a regular file of at most kMaxStreamFileBytes (a FIFO,
// device, socket or directory is refused before anything is read, and never
// waited on), checks every field and refuses the whole file on the first
// fault, naming the file and the slot. Saving follows symbolic links to the
// file they name and replaces that file atomically in its own directory
// (hostsdk/atomic_file.h), keeping its mode, owner and group, so a failed or
// killed save leaves the old file as it was and readers always see a whole
// version. Records are plain values; the functions keep no state and may be
// called from any thread on distinct files (on one file, edits go through
// LockStreamForEdit).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hostsdk/stream.h"
#include "status.h"
#include "stream_lock.h"

namespace tolvik_host {

struct SlotRecord {
  std::string name;
  std::string value;
  uint64_t tag = 0;
  std::string facets;

  bool operator==(const SlotRecord&) const = default;
};

struct StreamRecord {
  std::string stream;
  std::vector<SlotRecord> slots;
};

// The largest stream file read: 256 MiB, room for 10^6 slots of about 250
// bytes each in the saved form.
constexpr uint64_t kMaxStreamFileBytes = uint64_t{256} << 20;

// The file that an edit's path names, as LockStreamForEdit checked it: the
// path with symbolic links resolved, and its status. While the lock is held
// no other edit replaces the file, so the load and the save of that edit take
// it from here instead of resolving and checking the path again.
struct LockedStreamFile {
  std::string file;
  struct stat status = {};
};

// Parses the text of a stream file; path only names the file in messages.
Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out);
// With locked (the edit's lock held), the file is read from locked->file,
// whose type and size are already checked; the descriptor read is checked
// again either way.
Status LoadStreamFile(const std::string& path, StreamRecord& out, const LockedStreamFile* locked = nullptr);

// The file's text: pretty-printed JSON ending in a line feed.
std::string StreamToText(const StreamRecord& record);
// With locked (the edit's lock held), locked->file is replaced, keeping the
// mode, owner and group of locked->status.
Status SaveStreamFile(const std::string& path, const StreamRecord& record, const LockedStreamFile* locked = nullptr);

// Takes the stream's lock for an edit (read, hook, save), after checking that
// a save can keep the file as the user keeps it: the path resolves (through
// symbolic links) to a regular file within the size limit, with one hard link,
// that this user may write in a directory this user may write, and, unless
// root, that the user owns and whose group the user is in (a save could not
// keep them otherwise). Every refusal comes before anything is read, with a
// message naming path. The lock is published with note (what this holder
// does, for a waiter that gives up) and, when the last holder was killed
// holding it, the temporary files that its save left beside the file are
// removed. locked receives the file and status checked, for the edit's load
// and save.
Status LockStreamForEdit(const std::string& path, const std::string& note, const StreamLockOptions& options,
                         StreamLock& lock, LockedStreamFile& locked);

// Conversions between the stored form and the host's three slot lists.
void ToHostStream(const StreamRecord& record, hostsdk::Stream& stream);
std::vector<SlotRecord> SlotsOf(const hostsdk::Stream& stream);

}  // namespace tolvik_host
