// A stream's history: every edit saved, one entry each, in the file
// ".NAME.history" beside the stream (side_files.h), as JSON Lines (one JSON
// object a line, oldest first). An entry says when, from where (the command
// line, the API or the page) and by which user, what was asked (the slot and
// text entered, the units converted to, the hook called), the hook's result
// and its boxes with their answers, and, for every slot that the edit and its
// hook changed, its value, tag and facets before and after. Undo reads it
// back (stream_ops.h).
//
// The history follows the rules of the stream file: it is opened in the
// stream's folder held open, never through a symbolic link; it must be a
// regular file with one link owned by the stream's owner (else the edit is
// refused before anything is changed); it is mode 0600 whatever the umask
// (root gives it the stream's owner and group). It is written after the
// stream's save, under the stream's lock, and synced. No sweep removes it: it
// goes only with rename (moved along) and with a person.
//
// Its cap: kMaxHistoryBytes (4 MiB). An entry that would take the file past
// it drops the oldest entries, so that the file holds at most
// kKeptHistoryBytes (2 MiB) with the new entry, which is always kept; that
// rewrite replaces the file atomically, its temporary file named as the
// stream's own. A line that a killed write left torn is skipped on reading.
//
// Stateless functions; thread-compatible. Use under the stream's lock to
// write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit/hook_run.h"
#include "edit/os_files.h"
#include "edit/status.h"
#include "edit/stream_record.h"

namespace tolvik_host {

constexpr uint64_t kMaxHistoryBytes = uint64_t{4} << 20;
constexpr uint64_t kKeptHistoryBytes = uint64_t{2} << 20;

// Where an edit came from.
inline constexpr char kOriginCommandLine[] = "command line";
inline constexpr char kOriginApi[] = "API";
inline constexpr char kOriginPage[] = "page";

struct HistoryBox {
  std::string text;
  unsigned type = 0;
  int answer = 0;
  std::string answeredBy;  // AnswerSourceKey
};

struct HistoryHook {
  std::string name;
  std::string slotName;
  int result = 0;
  std::vector<HistoryBox> boxes;
};

struct HistoryEntry {
  std::string id;       // 16 hexadecimal digits, drawn at random
  std::string time;     // UTC, "2026-12-25T05:40:01.123Z"
  std::string origin;   // kOriginCommandLine, kOriginApi, kOriginPage
  std::string user;     // the effective user's name
  std::string command;  // "set", "call", "convert", "undo", "new", "copy", "rename"
  std::optional<std::string> slot;   // set, convert: the slot
  std::optional<std::string> value;  // set: the text entered
  std::optional<std::string> units;  // set: the units entered; convert: the units asked for
  std::optional<HistoryHook> hook;
  std::vector<SlotChange> slots;  // every slot changed, with its name, before and after
  std::string undoes;             // undo: the id of the entry undone
  std::string from;               // new, copy, rename: the stream it came from
  std::string version;            // the stream's content version after the edit
};

// A fresh entry: id, time and user filled in.
HistoryEntry NewHistoryEntry(const std::string& origin, const std::string& command);

// The hook's part of an entry.
HistoryHook HistoryHookOf(const HookReport& report);

// The entry as its line holds it (no line feed), and read back; false for a
// line that is no entry.
std::string HistoryLine(const HistoryEntry& entry);
bool ParseHistoryLine(const std::string& line, HistoryEntry& entry);

// Whether the history of the stream file name in folder, when it exists, may
// be written: a regular file with one link owned by the stream's owner
// (stream). A refusal is invalid input naming the history by shownAs's folder.
Status CheckHistoryFile(const os::Folder& folder, const std::string& name, const os::FileInfo& stream,
                        const std::string& shownAs);

// Appends entry to the history of the stream file name in folder (created
// when there is none), dropping the oldest entries at the cap.
Status AppendHistory(const os::Folder& folder, const std::string& name, const os::FileInfo& stream,
                     const HistoryEntry& entry, const std::string& shownAs);

// The entries of the history of name in folder, oldest first; none when it
// has no history.
Status ReadHistory(const os::Folder& folder, const std::string& name, const std::string& shownAs,
                   std::vector<HistoryEntry>& entries);
// The same for the stream file at path (its symbolic links followed).
Status ReadHistoryOf(const std::string& path, std::vector<HistoryEntry>& entries);

// How messages name the history of the stream file that shownAs names.
std::string HistoryShownAs(const std::string& shownAs);

}  // namespace tolvik_host
