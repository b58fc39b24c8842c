// What the host does to whole streams, beside the edits of their slots
// (edit_path.h): undo an edit from the stream's history, make a new stream
// from a template, copy a stream, rename one. Each works as an edit does: on
// the files it locked and checked, in their folders held open, under the
// stream lock of every name it writes (stream_lock.h), never overwriting a
// file, and records itself in the history (history.h).
//
// Undo writes back the before-text of every slot of an entry, only when each
// of those slots still holds the entry's after-text byte for byte (value,
// tag and facets); otherwise it is refused as a conflict, naming the slots
// that changed since, and nothing is written. It calls no hook and shows no
// box, so it is the one host path that restores markers that hooks wrote.
// Without an entry named, it undoes the newest edit that is not undone yet
// (undos themselves are skipped, and an undo that was undone counts as
// never made), so that undo after undo walks back through the history.
//
// Failures say their kind as the edit path's do: invalid input (a bad
// request or file), not found, busy (the lock), conflict (a file exists
// already, a slot changed since), I/O. Stateless; the caller's objects
// must outlive a call; thread-safe on distinct streams.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "edit/history.h"
#include "edit/hook_run.h"
#include "edit/os_files.h"
#include "edit/status.h"
#include "edit/stream_lock.h"
#include "edit/stream_record.h"

namespace tolvik_host {

struct StreamOpContext {
  StreamLockOptions lock;
  std::string doing;  // what a waiter that gives up is told (default: "tolvik-host COMMAND, process N")
  std::string origin = kOriginCommandLine;
};

// A stream file: a path, or a name in a folder held open (the server's),
// shown by shownAs.
struct StreamPlace {
  std::string path;
  const os::Folder* folder = nullptr;
  std::string shownAs;
  const std::string& shown() const { return folder && !shownAs.empty() ? shownAs : path; }
};

// A slot that no longer holds what the entry left in it.
struct SlotConflict {
  uint32_t index = 0;
  std::string name;
  std::optional<SlotRecord> expected;  // the entry's after-text
  std::optional<SlotRecord> now;       // what the slot holds (none: the stream has no such slot now)
};

struct UndoOutcome {
  std::string file;
  HistoryEntry undone;            // the entry undone
  std::vector<SlotChange> slots;  // each slot as it was and as it is restored
  std::vector<SlotConflict> conflicts;
  bool saved = false;
  bool durable = false;
  std::string version;
  std::string historyEntry;  // the undo's own entry
};

// Undoes the entry of id in the history of stream (empty id: the newest edit
// not undone).
Status UndoEdit(const StreamOpContext& context, const StreamPlace& stream, const std::string& id,
                UndoOutcome& outcome);

struct CreatedStream {
  std::string file;
  std::string from;
  size_t slots = 0;
  std::string version;
  std::string historyEntry;
};

// new: a copy of the template stream with every value cleared to its units
// ("\n" and the units; a slot without units empty), every tag 0 and every
// facet blob empty, named after the new file (its name without ".json").
// copy: the stream as it is, its name kept, with a history of its own. to
// must not exist (a conflict), nor a history left by an earlier stream of
// its name. With folder, both are names in that folder.
Status NewStream(const StreamOpContext& context, const StreamPlace& from, const StreamPlace& to,
                 CreatedStream& outcome);
Status CopyStream(const StreamOpContext& context, const StreamPlace& from, const StreamPlace& to,
                  CreatedStream& outcome);

// Renames the stream file from to to, never overwriting (a conflict when to
// exists or has a history), both names locked, its history moved along. A
// symbolic link is refused: the file it names would lose it.
Status RenameStream(const StreamOpContext& context, const StreamPlace& from, const StreamPlace& to,
                    CreatedStream& outcome);

// The template's slots cleared as new makes them.
void ClearForNewStream(StreamRecord& record);

}  // namespace tolvik_host
