// The one road of an edit through the host, shared by every front end (the
// command line's set and call, the walkthrough, the datasheet server): take
// the stream's lock (stream_lock.h), load the stream file, make the person's
// edit of a slot, call the hook, compare the slots before and after, save the
// stream, release the lock. The front end supplies the
// loaded module, the report core and how message boxes are answered, and gets
// the outcome back as a value; printing it is the front end's business
// (printing.h has the command line's text and JSON forms).
//
// The road keeps no state between edits. The context's objects are the
// caller's and must outlive the call. An edit runs on the calling thread, and
// the hooks' message boxes are answered on it. Edits of different stream
// files may run on several threads at once, sharing the loaded module, each
// with its own answerer, observer and report core.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "box_answerer.h"
#include "hook_module.h"
#include "hook_run.h"
#include "host/report_core.h"
#include "status.h"
#include "stream_lock.h"

namespace tolvik_host {

struct EditRequest {
  std::string path;  // the stream file

  // set: the person types value (with units, or keeping the slot's units)
  // into slot; the slot's hook is called when it has one.
  struct SlotEntry {
    std::string slot;
    std::string value;
    std::optional<std::string> units;
  };
  std::optional<SlotEntry> entry;

  // call (no entry): the hook's export name and the slotName passed to it,
  // by default the hook's own slot.
  std::string hook;
  std::optional<std::string> slotName;

  static EditRequest Set(std::string path, std::string slot, std::string value,
                         std::optional<std::string> units = std::nullopt);
  static EditRequest Call(std::string path, std::string hook,
                          std::optional<std::string> slotName = std::nullopt);
};

struct EditOutcome {
  std::string command;               // "set" or "call"
  std::string file;                  // the stream file
  std::optional<SlotChange> edit;    // set: the slot before and after the person's edit
  std::optional<HookReport> report;  // the hook's call; none for a slot without a hook
  bool saved = false;
  bool busy = false;  // another program kept the stream's lock for the whole wait
};

// Progress of an edit as it happens, for a front end that shows it live (the
// terminal, where a question must follow what led to it). All optional.
class EditObserver {
 public:
  virtual ~EditObserver() = default;
  virtual void Edited(const SlotChange& /*edit*/) {}
  virtual void HookStarting(const std::string& /*hook*/, const std::string& /*slotName*/) {}
  virtual void HookReturned(const HookReport& /*report*/) {}
  virtual void NoHook(const std::string& /*slot*/) {}
};

struct EditContext {
  const HookModule* module = nullptr;  // loaded
  CGReportCore* reportCore = nullptr;
  BoxAnswerer* answerer = nullptr;
  bool trace = false;                  // record the module's host calls
  EditObserver* observer = nullptr;    // may be null
  // Called on the stream as loaded, before the edit; an error stops the road
  // there, the file untouched (the datasheet refuses a page's edit of a
  // version that is no longer the file's).
  std::function<Status(const StreamRecord& loaded)> checkLoaded;
  // The stream's lock, held from before the load until the save is done: how
  // long to wait for another editor, and what to tell a person meanwhile.
  StreamLockOptions lock;
  // What a waiter that gives up is told this edit is doing (default:
  // "tolvik-host set, process N"), and what while a message box is with the
  // answerer (empty: nothing else, the boxes being answered at once).
  std::string doing;
  std::string boxWaitingNote;
};

// Runs request through the road. On an error (an unknown hook, a bad stream
// file, an edit the host cannot make, a save that cannot complete) the file
// is left as it was and the status says why; outcome then holds what was done
// before the error.
Status RunEdit(const EditContext& context, const EditRequest& request, EditOutcome& outcome);

}  // namespace tolvik_host
