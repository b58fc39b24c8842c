/*
 * Makes, copies, renames and undoes whole stream files, holding the stream lock of the names it
 * writes. NewStream and CopyStream both run Create, which reads the source, locks the new name,
 * writes the file and then starts its history. UndoEdit and RenameStream lock an existing stream
 * through LockStreamForEdit and work from the LockedStreamFile that it fills. In all of them the
 * stream file changes first and the history entry follows, so an error after the change says that
 * the file was written, saved or renamed, and leaves historyEntry empty.
 */
#include "edit/stream_ops.h"

#include <unistd.h>

#include <set>

#include "edit/side_files.h"
#include "edit/stream_file.h"
#include "hostsdk/atomic_file.h"
#include "hostsdk/text_quote.h"
#include "hostsdk/value_text.h"

namespace tolvik_host {
namespace {

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Doing(const StreamOpContext& context, const char* command) {
  return !context.doing.empty() ? context.doing
                                : std::string("tolvik-host ") + command + ", process " + std::to_string(::getpid());
}

// The folder in which place's file is (or is to be), held open, and its name
// there.
Status OpenFolderFor(const StreamPlace& place, os::Folder& folder, std::string& name) {
  if (place.folder) {
    name = place.path;
    return place.folder->Reopen(folder);
  }
  name = BaseOf(place.path);
  // A path such as "feeds/" leaves an empty name, and "." and ".." name folders, so none of them
  // can be a stream file.
  if (name.empty() || name == "." || name == "..")
    return Status::InvalidInput(place.path + ": not a file name");
  return folder.Open(hostsdk::DirectoryOf(place.path));
}

Status ReadStream(const StreamPlace& place, StreamRecord& record) {
  if (!place.folder) return LoadStreamFile(place.path, record);
  os::InputFile input;
  os::FileInfo info;
  Status s = OpenStreamFileIn(*place.folder, place.path, place.shown(), input, info);
  if (!s.ok()) return s;
  return ReadStreamFile(input, info, place.shown(), record);
}

// The lock of a name that is to be written, in its folder held open: a new
// lock file gets the user's own.
Status LockName(const os::Folder& folder, const std::string& name, const std::string& shown,
                const StreamOpContext& context, const std::string& note, StreamLock& lock) {
  // No stream exists yet whose owner the lock file could take, so like describes one: the
  // effective user, and the folder's group when its status can be read.
  os::FileInfo like;
  like.owner = os::EffectiveUser();
  os::FileInfo dir;
  if (folder.Info(dir).ok()) like.group = dir.group;
  return lock.Acquire(folder, shown, shown, context.lock, like, note);
}

// That name may become a new stream in folder: no file of that name, no
// history left by an earlier one, a name whose side files fit.
Status CheckFreeName(const os::Folder& folder, const std::string& name, const std::string& shown) {
  // The side files have longer names than the stream, so a name that would fit by itself can still
  // be refused.
  if (LongestSideFileName(name) > os::LongestName())
    return Status::InvalidInput(shown + ": the name is too long for its lock and temporary files; give it a shorter name");
  os::FileInfo info;
  Status s = folder.InfoOf(name, info);
  if (s.ok()) return Status::Conflict(shown + ": a file of that name exists; nothing was written");
  // Only not-found shows that the name is free; another failure of the lookup is passed on rather
  // than taken for a free name.
  if (s.code() != StatusCode::kNotFound) return s.Prefixed(shown + ": ");
  // The new stream's entries would be appended to a history left here, and an undo could then pick
  // an edit of the earlier stream.
  s = folder.InfoOf(HistoryFileName(name), info);
  if (s.ok())
    return Status::Conflict(shown + ": the history of an earlier stream of that name is still there (" +
                            HistoryShownAs(shown) + "); move it away first; nothing was written");
  return Status::Ok();
}

// Writes record as the new file name in folder, never over a file.
Status WriteNewStream(const os::Folder& folder, const std::string& name, const std::string& shown,
                      const StreamRecord& record) {
  // The text is built whole first, so that the size limit is checked before any file is created.
  const std::string text = StreamToText(record);
  if (text.size() > kMaxStreamFileBytes)
    return Status::InvalidInput(shown + ": the new stream would be larger than a stream file may be");
  os::Keeping keeping;
  keeping.mode = os::NewFileMode();
  os::ReplacementFile file;
  Status s = file.Create(folder, name, keeping, "", true);
  // Each step runs only when the one before succeeded, and Sync comes before Replace so that the
  // content is on disk before the name appears.
  if (s.ok()) s = file.Write(text);
  if (s.ok()) s = file.Sync();
  if (s.ok()) s = file.Replace();
  // replaced() is asked before s: once the new name is in place the stream exists, and a later
  // error must not claim that it could not be written.
  if (file.replaced()) return Status::Ok();
  if (s.code() == StatusCode::kConflict) return Status::Conflict(shown + ": " + s.message() + "; nothing was written");
  return s.Prefixed(shown + ": cannot write: ");
}

// outcome fills as the steps succeed: file and from at once, slots and version after the file is
// written, historyEntry last. A caller can tell from it how far a failed call came.
Status Create(const StreamOpContext& context, const StreamPlace& from, const StreamPlace& to, bool clear,
              CreatedStream& outcome) {
  const char* command = clear ? "new" : "copy";
  outcome = CreatedStream();
  outcome.file = to.shown();
  outcome.from = from.shown();
  StreamRecord record;
  // The source is read before the destination is touched, so a template that cannot be read leaves
  // no new lock file behind.
  Status s = ReadStream(from, record);
  if (!s.ok()) return s;
  if (clear) {
    ClearForNewStream(record);
    std::string name = BaseOf(to.path);
    // "feed.json" gives the stream name "feed"; the size test keeps a file called just ".json"
    // from giving an empty name.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) name.resize(name.size() - 5);
    record.stream = name;
  }

  os::Folder folder;
  std::string name;
  if (!(s = OpenFolderFor(to, folder, name)).ok()) return s.Prefixed(to.shown() + ": cannot open its folder: ");
  // Checked before locking too, so that a name already taken is refused without creating a lock
  // file, which would stay.
  if (!(s = CheckFreeName(folder, name, to.shown())).ok()) return s;
  // Declared after folder, so that it is released before the folder closes, as Acquire requires.
  StreamLock lock;
  if (!(s = LockName(folder, name, to.shown(), context, Doing(context, command), lock)).ok()) return s;
  // Checked again under the lock: another program may have made it meanwhile.
  if (!(s = CheckFreeName(folder, name, to.shown())).ok()) return s;
  if (!(s = WriteNewStream(folder, name, to.shown(), record)).ok()) return s;
  outcome.slots = record.slots.size();
  // A plain copy has the version of its source, since the stored name and the slots are the same;
  // a new stream gets one of its own cleared content.
  outcome.version = StreamVersion(record);

  HistoryEntry entry = NewHistoryEntry(context.origin, command);
  entry.from = from.shown();
  entry.version = outcome.version;
  os::FileInfo info;
  if (!(s = folder.InfoOf(name, info)).ok()) return s.Prefixed(to.shown() + ": written, but ");
  if (!(s = AppendHistory(folder, name, info, entry, to.shown())).ok())
    return Status::Io(to.shown() + ": written, but its history was not: " + s.message());
  outcome.historyEntry = entry.id;
  return Status::Ok();
}

// The entry that an undo without an id undoes: the newest edit that changed
// slots and is not undone (an undo that was undone counts as never made).
const HistoryEntry* NewestNotUndone(const std::vector<HistoryEntry>& entries) {
  // Going from the newest entry back, an undo is met before the edit that it undid. With edits e1
  // and e2 and an undo u3 of e2, u3 puts e2 into the set, e2 is skipped and e1 is returned. If u4
  // then undoes u3, u3 is skipped before it can add e2, and e2 is returned. The result points into
  // entries.
  std::set<std::string> undone;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (undone.count(it->id)) continue;
    if (it->command == "undo") {
      undone.insert(it->undoes);
      continue;
    }
    if (!it->slots.empty()) return &*it;
  }
  return nullptr;
}

std::string ShortText(const std::optional<SlotRecord>& slot) {
  if (!slot) return "no such slot";
  return hostsdk::QuoteText(slot->value) + (slot->tag ? ", tag " + std::to_string(slot->tag) : "") +
         (slot->facets.empty() ? "" : ", facets " + hostsdk::QuoteText(slot->facets));
}

}  // namespace

void ClearForNewStream(StreamRecord& record) {
  for (SlotRecord& slot : record.slots) {
    const hostsdk::ValueTextParts parts = hostsdk::SplitValueText(slot.value);
    // "25\nC" becomes "\nC": the number goes, the units stay behind their newline. The new text is
    // built whole before the assignment, because parts may still refer to the old value.
    slot.value = parts.units.empty() ? std::string() : "\n" + std::string(parts.units);
    slot.tag = 0;
    slot.facets.clear();
  }
}

Status NewStream(const StreamOpContext& context, const StreamPlace& from, const StreamPlace& to,
                 CreatedStream& outcome) {
  return Create(context, from, to, true, outcome);
}

Status CopyStream(const StreamOpContext& context, const StreamPlace& from, const StreamPlace& to,
                  CreatedStream& outcome) {
  return Create(context, from, to, false, outcome);
}

Status UndoEdit(const StreamOpContext& context, const StreamPlace& stream, const std::string& id,
                UndoOutcome& outcome) {
  outcome = UndoOutcome();
  const std::string& shown = stream.shown();
  outcome.file = shown;
  StreamLock lock;
  LockedStreamFile locked;
  // The lock is held until the return, so the slots compared below are the ones overwritten, with
  // no other locking program saving in between.
  Status s = LockStreamForEdit(stream.path, Doing(context, "undo"), context.lock, lock, locked, stream.folder, shown);
  if (!s.ok()) return s;
  // The history is written last but checked here, so that one that may not be used stops the undo
  // while nothing has changed.
  if (!(s = CheckHistoryFile(locked.folder, locked.name, locked.status, shown)).ok()) return s;
  std::vector<HistoryEntry> entries;
  if (!(s = ReadHistory(locked.folder, locked.name, shown, entries)).ok()) return s;
  // Points into entries, which must therefore stay unchanged until the function returns.
  const HistoryEntry* target = nullptr;
  if (id.empty()) {
    target = NewestNotUndone(entries);
    if (!target) return Status::NotFound(shown + ": its history holds no edit to undo");
  } else {
    // An undo can be named here as well, although the search without an id skips undos: its entry
    // holds slots of its own, and undoing it brings the edit back.
    for (const HistoryEntry& entry : entries)
      if (entry.id == id) target = &entry;
    if (!target) return Status::NotFound(shown + ": its history holds no entry " + hostsdk::QuoteText(id));
    // NewestNotUndone passes over entries without slots, so only a named id can lead to one.
    if (target->slots.empty())
      return Status::InvalidInput(shown + ": the entry " + id + " (" + target->command + ") changed no slot");
  }
  outcome.undone = *target;
  // Both sides are dereferenced below, so an entry that lacks either is turned away before the
  // stream is read.
  for (const SlotChange& change : target->slots)
    if (!change.before || !change.after)
      return Status::InvalidInput(shown + ": the entry " + target->id +
                                  " added or removed a slot, which undo does not do; nothing was changed");

  StreamRecord record;
  if (!(s = LoadStreamFile(shown, record, &locked)).ok()) return s;
  // Every slot is compared before any is changed, so a refusal lists all the conflicts at once. An
  // index past the end of the stream leaves now empty, which counts as a conflict too.
  for (const SlotChange& change : target->slots) {
    std::optional<SlotRecord> now;
    if (change.index < record.slots.size()) now = record.slots[change.index];
    if (!now || *now != *change.after)
      outcome.conflicts.push_back({change.index, change.after->name, change.after, now});
  }
  if (!outcome.conflicts.empty()) {
    std::string said;
    for (const SlotConflict& c : outcome.conflicts) {
      if (!said.empty()) said += "; ";
      said += "slot " + hostsdk::QuoteText(c.name) + " holds " + ShortText(c.now) + ", not " + ShortText(c.expected);
    }
    return Status::Conflict(shown + ": cannot undo the " + target->command + " of " + target->time + " (entry " +
                            target->id + "): " + std::to_string(outcome.conflicts.size()) +
                            (outcome.conflicts.size() == 1 ? " slot changed" : " slots changed") +
                            " since (" + said + "); nothing was changed");
  }
  // If the entry changed slot 3 from "5" to "7", the record gets "5" back, and the outcome holds
  // "7" as what the slot was and "5" as what it is now. This swapped pair goes into the undo's own
  // entry, which is what lets an undo be undone.
  for (const SlotChange& change : target->slots) {
    record.slots[change.index] = *change.before;
    outcome.slots.push_back({change.index, change.after, change.before});
  }
  SavedStream saved;
  // s can be an error although the file was replaced. Such an undo has happened, so it is still
  // recorded in the history, and s is returned only at the end.
  s = SaveStreamFile(shown, record, &locked, &saved);
  outcome.saved = saved.replaced;
  outcome.durable = saved.durable;
  if (!outcome.saved) return s;
  outcome.version = StreamVersion(record);

  HistoryEntry entry = NewHistoryEntry(context.origin, "undo");
  // NewestNotUndone learns from this id that the target no longer counts.
  entry.undoes = target->id;
  entry.slots = outcome.slots;
  entry.version = outcome.version;
  const Status recorded = AppendHistory(locked.folder, locked.name, locked.status, entry, shown);
  if (!recorded.ok()) return Status::Io(shown + ": saved, but its history was not written: " + recorded.message());
  outcome.historyEntry = entry.id;
  return s;
}

Status RenameStream(const StreamOpContext& context, const StreamPlace& from, const StreamPlace& to,
                    CreatedStream& outcome) {
  outcome = CreatedStream();
  outcome.file = to.shown();
  outcome.from = from.shown();
  os::FileInfo info;
  Status s;
  if (!from.folder && os::LinkStat(from.path, info).ok() && info.kind == os::FileKind::kLink)
    return Status::InvalidInput(from.path + ": a symbolic link; rename the file that it names");
  if (from.folder && from.folder->InfoOf(from.path, info).ok() && info.kind == os::FileKind::kLink)
    return Status::InvalidInput(from.shown() + ": a symbolic link; rename the file that it names");

  os::Folder toFolder;
  std::string toName;
  if (!(s = OpenFolderFor(to, toFolder, toName)).ok()) return s.Prefixed(to.shown() + ": cannot open its folder: ");
  // Renaming an existing stream to its own name ends here as a conflict, before one call could
  // wait for a lock that it holds itself.
  if (!(s = CheckFreeName(toFolder, toName, to.shown())).ok()) return s;

  // Both names locked, in one order whoever renames, so that two renames
  // of one pair never wait for each other.
  const std::string doing = Doing(context, "rename");
  StreamLock toLock, fromLock;
  LockedStreamFile locked;
  // Renaming b.json to a.json locks a.json first as the destination; renaming a.json to b.json
  // locks a.json first as the source.
  const bool toFirst = to.shown() < from.shown();
  if (toFirst && !(s = LockName(toFolder, toName, to.shown(), context, doing, toLock)).ok()) return s;
  if (!(s = LockStreamForEdit(from.path, doing, context.lock, fromLock, locked, from.folder, from.shown())).ok())
    return s;
  if (!toFirst && !(s = LockName(toFolder, toName, to.shown(), context, doing, toLock)).ok()) return s;
  if (!(s = CheckFreeName(toFolder, toName, to.shown())).ok()) return s;
  // A history that may not be used must stop the rename here, while both files still have their
  // old names.
  if (!(s = CheckHistoryFile(locked.folder, locked.name, locked.status, from.shown())).ok()) return s;
  StreamRecord record;
  // Nothing in the record is changed; it is loaded to make sure that the file reads as a stream
  // and to report its slots and version.
  if (!(s = LoadStreamFile(from.shown(), record, &locked)).ok()) return s;

  // Only the file's name changes. The stream name stored inside stays as it was, and so does the
  // version.
  s = locked.folder.RenameWithoutReplacing(locked.name, toFolder, toName);
  if (!s.ok()) {
    if (s.code() == StatusCode::kConflict) return Status::Conflict(to.shown() + ": a file of that name exists; nothing was renamed");
    return s.Prefixed(from.shown() + ": cannot rename it to " + to.shown() + ": ");
  }
  const std::string fromHistory = HistoryFileName(locked.name);
  // A stream without a history is renamed alone, and the entry appended below begins one.
  if (locked.folder.InfoOf(fromHistory, info).ok()) {
    s = locked.folder.RenameWithoutReplacing(fromHistory, toFolder, HistoryFileName(toName));
    if (!s.ok()) {
      // The stream goes back to its name: it is not parted from its history.
      const Status back = toFolder.RenameWithoutReplacing(toName, locked.folder, locked.name);
      return s.Prefixed(from.shown() + ": cannot move its history along" +
                        (back.ok() ? std::string(", so it kept its name: ") : ", and it is now " + to.shown() + ": "));
    }
  }
  (void)toFolder.Sync();
  if (&toFolder != &locked.folder) (void)locked.folder.Sync();
  outcome.slots = record.slots.size();
  outcome.version = StreamVersion(record);

  HistoryEntry entry = NewHistoryEntry(context.origin, "rename");
  entry.from = from.shown();
  entry.version = outcome.version;
  // The status is read again under the new name, and the entry goes to the history of that name,
  // behind the entries moved along.
  if (!(s = toFolder.InfoOf(toName, info)).ok()) return s.Prefixed(to.shown() + ": renamed, but ");
  if (!(s = AppendHistory(toFolder, toName, info, entry, to.shown())).ok())
    return Status::Io(to.shown() + ": renamed, but its history was not written: " + s.message());
  outcome.historyEntry = entry.id;
  return Status::Ok();
}

}  // namespace tolvik_host
