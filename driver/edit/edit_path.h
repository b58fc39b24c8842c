// The one road of an edit through the host, shared by every front end (the
// command line's set, call and convert, the walkthrough, the datasheet server): take
// the stream's lock (stream_lock.h), load the stream file, check that it is
// still the version the front end showed, make the person's edit of a slot
// (checked against what the slot holds before the lock is taken, unless the
// request is raw) or a conversion of its units, call the hook (none for a
// conversion), compare the slots before and after, save the stream, release
// the lock, having recorded the edit in the stream's history (history.h)
// first. The front end supplies the loaded module, the report core and how
// message boxes are answered, and gets the outcome back as a value; showing it
// is the front end's business (driver/view/ has the terminal's text and the
// one JSON form of an outcome).
//
// A failure says its kind in its status: invalid input (a bad request or
// stream file, an edit the host cannot make), not found, busy (another editor
// kept the stream's lock for the whole wait), conflict (the file is no longer
// the version asked for, and the outcome then holds the current stream; or,
// after the hook, the file or its lock file was replaced, linked, moved or
// removed since it was read, and nothing was saved), or I/O (a save that
// could not complete, after the hook: the outcome says what the hook did; or
// a save whose folder's sync failed after the rename: saved, not durable).
// Every refusal that can be known before the hook comes before it; one after
// the hook that lost a person's answers says so.
//
// The road keeps no state between edits. The context's objects are the
// caller's and must outlive the call. An edit runs on the calling thread, and
// the hooks' message boxes are answered on it. Edits of different stream
// files may run on several threads at once, sharing the loaded module, each
// with its own answerer, observer and report core.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "edit/box_answerer.h"
#include "edit/entry_check.h"
#include "edit/history.h"
#include "edit/hook_module.h"
#include "edit/hook_run.h"
#include "edit/os_files.h"
#include "edit/status.h"
#include "edit/stream_lock.h"
#include "edit/stream_record.h"
#include "host/report_core.h"

namespace tolvik_host {

struct EditRequest {
  std::string path;  // the stream file; with folder, its name in that folder

  // The folder held open in which path is a name (a server's served folder),
  // or none: path is a path. The caller's, kept open during the edit.
  const os::Folder* folder = nullptr;
  // With folder: how the outcome and messages name the file (the folder's
  // path and the name, say); empty: path.
  std::string shownAs;

  // set: the person types value (with units, or keeping the slot's units)
  // into slot; the slot's hook is called when it has one.
  struct SlotEntry {
    std::string slot;
    std::string value;
    std::optional<std::string> units;
  };
  std::optional<SlotEntry> entry;
  // set: store the texts as given, without checking them against the slot
  // (entry_check.h), to try the hooks on odd input. The checks that a text
  // can be stored at all (UTF-8, no NUL, a slot of the stream) stay.
  bool raw = false;

  // convert: the slot's number rewritten in units, with the other mass flows
  // for a mass flow (units_convert.h); no hook is called.
  struct UnitsChange {
    std::string slot;
    std::string units;
  };
  std::optional<UnitsChange> conversion;

  // call (no entry, no conversion): the hook's export name and the slotName passed to it,
  // by default the hook's own slot.
  std::string hook;
  std::optional<std::string> slotName;

  // The content version (StreamVersion) of the stream that the person saw;
  // empty: no check. A file of another version is left as it is.
  std::string version;

  static EditRequest Set(std::string path, std::string slot, std::string value,
                         std::optional<std::string> units = std::nullopt);
  static EditRequest Call(std::string path, std::string hook,
                          std::optional<std::string> slotName = std::nullopt);
  static EditRequest Convert(std::string path, std::string slot, std::string units);
};

// What a conversion did: the slot and units asked for, and each slot that
// changed, before and after.
struct UnitsConversion {
  std::string slot;
  std::string units;
  std::vector<SlotChange> slots;
};

struct EditOutcome {
  std::string command;               // "set", "call" or "convert"
  std::string file;                  // the stream file
  std::optional<SlotChange> edit;    // set: the slot before and after the person's edit
  std::optional<UnitsConversion> conversion;  // convert
  // set refused because the value held its units: the entry meant, for the
  // front end to show in its own form.
  std::optional<MeantEntry> meant;
  std::optional<HookReport> report;  // the hook's call; none for a slot without a hook
  bool saved = false;                   // the new version is in place
  bool durable = false;                 // saved, and its folder synced: it survives a power loss
  std::optional<std::string> movedTo;   // saved into a folder moved during the edit: where the file now is
  std::string version;                  // saved: the content version of the file as saved
  std::optional<StreamRecord> current;  // refused for its version: the stream as it is
  std::string historyEntry;             // saved: the id of its entry in the stream's history (history.h)
};

// Every slot that the edit and its hook changed, each once, with its text
// before the edit and after the hook, in the order of the slots (absent
// before: the hook added it; absent after: the hook removed it); a slot that
// the hook put back as it was is left out. What the history records of an
// edit; valid whether or not the edit was saved.
std::vector<SlotChange> ChangedSlots(const EditOutcome& outcome);

// Progress of an edit as it happens, for a front end that shows it live (the
// terminal, where a question must follow what led to it). All optional.
class EditObserver {
 public:
  virtual ~EditObserver() = default;
  virtual void Edited(const SlotChange& /*edit*/) {}
  virtual void Converted(const UnitsConversion& /*conversion*/) {}
  virtual void HookStarting(const std::string& /*hook*/, const std::string& /*slotName*/) {}
  virtual void HookReturned(const HookReport& /*report*/) {}
  virtual void NoHook(const std::string& /*slot*/) {}
};

struct EditContext {
  const HookModule* module = nullptr;  // loaded
  CGReportCore* reportCore = nullptr;
  BoxAnswerer* answerer = nullptr;
  bool trace = false;                  // trace the module's host calls
  bool otherModule = false;            // not the module the build produced: notes observe its calls
  EditObserver* observer = nullptr;    // may be null
  // The stream's lock, held from before the load until the save is done: how
  // long to wait for another editor, and what to tell a person meanwhile.
  StreamLockOptions lock;
  // What a waiter that gives up is told this edit is doing (default:
  // "tolvik-host set, process N"), and what while a message box is with the
  // answerer (empty: nothing else, the boxes being answered at once).
  std::string doing;
  std::string boxWaitingNote;
  // Where the edit comes from, as the stream's history records it
  // (history.h: the command line, the API, the page).
  std::string origin = "command line";
};

// Runs request through the road. On an error the file is left as it was and
// the status says why and of what kind (above); outcome then holds what was
// done before the error.
Status RunEdit(const EditContext& context, const EditRequest& request, EditOutcome& outcome);

}  // namespace tolvik_host
