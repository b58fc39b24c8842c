#include "edit/edit_path.h"

#include <unistd.h>

#include <map>
#include <new>
#include <vector>

#include "edit/flow_balance.h"
#include "edit/hook_notes.h"
#include "edit/host_context.h"
#include "edit/slot_edit.h"
#include "edit/stream_file.h"
#include "edit/suggest.h"
#include "edit/units_convert.h"
#include "hostsdk/text_quote.h"
#include "hostsdk/utf8.h"

namespace tolvik_host {
namespace {

// How the outcome and messages name the request's file.
const std::string& ShownAs(const EditRequest& request) {
  return request.folder && !request.shownAs.empty() ? request.shownAs : request.path;
}

// The texts that a request brings reach the host as C strings and are saved
// in a JSON file: each must be UTF-8 without NUL, or nothing is done.
Status CheckText(const std::string& what, const std::string& text) {
  if (text.find('\0') != std::string::npos) return Status::InvalidInput(what + " holds a NUL character");
  if (!hostsdk::IsValidUtf8(text))
    return Status::InvalidInput(what + " is not valid UTF-8: " + hostsdk::QuoteText(text));
  return Status::Ok();
}

Status CheckTexts(const EditRequest& request) {
  Status s;
  if (request.entry) {
    if (!(s = CheckText("the slot name", request.entry->slot)).ok()) return s;
    if (!(s = CheckText("the value", request.entry->value)).ok()) return s;
    if (request.entry->units && !(s = CheckText("the units text", *request.entry->units)).ok()) return s;
  } else if (request.conversion) {
    if (!(s = CheckText("the slot name", request.conversion->slot)).ok()) return s;
    if (!(s = CheckText("the units text", request.conversion->units)).ok()) return s;
  } else if (request.slotName) {
    if (!(s = CheckText("the slot name", *request.slotName)).ok()) return s;
  }
  return s;
}

// Passes each box to the front end's answerer, and says on the stream's lock
// meanwhile that a box waits for an answer.
class NotingAnswerer : public BoxAnswerer {
 public:
  NotingAnswerer(BoxAnswerer& inner, StreamLock& lock, const std::string& waiting, const std::string& doing)
      : inner_(inner), lock_(lock), waiting_(waiting), doing_(doing) {}

  ShownBox Answer(const char* text, unsigned type) override {
    (void)lock_.Publish(waiting_);  // a note is a courtesy; the edit goes on without it
    ShownBox box = inner_.Answer(text, type);
    (void)lock_.Publish(doing_);
    return box;
  }

 private:
  BoxAnswerer& inner_;
  StreamLock& lock_;
  const std::string& waiting_;
  const std::string& doing_;
};

// Whether the edit, the hook called or what the hook changed concerns a mass
// flow, after which the host puts the balance in one unit.
bool TouchesMassFlows(const HookInfo& hook, const EditOutcome& outcome) {
  if (IsMassFlowSlot(hook.slot)) return true;
  if (outcome.edit && IsMassFlowSlot(outcome.edit->after->name)) return true;
  for (const SlotChange& change : outcome.report->changes) {
    const SlotRecord& any = change.after ? *change.after : *change.before;
    if (IsMassFlowSlot(any.name)) return true;
  }
  return false;
}

// A failure after the hook asked the person: its answers went with the edit.
Status WithLostAnswers(const Status& s, const EditOutcome& outcome) {
  size_t questions = 0;
  if (outcome.report)
    for (const ShownBox& box : outcome.report->boxes) questions += box.source != AnswerSource::kAcknowledged;
  if (questions == 0 || outcome.saved) return s;
  return Status::Error(s.code(), s.message() + (questions == 1 ? "; the answer to the question was not saved"
                                                               : "; the answers to the " + std::to_string(questions) +
                                                                     " questions were not saved"));
}

Status Edit(const EditContext& context, const EditRequest& request, EditOutcome& outcome);

// The saved edit's entry in the stream's history, still under its lock.
Status RecordEdit(const EditContext& context, const EditRequest& request, EditOutcome& outcome,
                  const LockedStreamFile& locked, const std::string& shown) {
  HistoryEntry entry = NewHistoryEntry(context.origin, outcome.command);
  if (request.entry) {
    entry.slot = request.entry->slot;
    entry.value = request.entry->value;
    entry.units = request.entry->units;
  } else if (request.conversion) {
    entry.slot = request.conversion->slot;
    entry.units = request.conversion->units;
  }
  if (outcome.report) entry.hook = HistoryHookOf(*outcome.report);
  entry.slots = ChangedSlots(outcome);
  entry.version = outcome.version;
  const Status s = AppendHistory(locked.folder, locked.name, locked.status, entry, shown);
  if (!s.ok()) return Status::Io(shown + ": saved, but its history was not written: " + s.message());
  outcome.historyEntry = entry.id;
  return s;
}

}  // namespace

std::vector<SlotChange> ChangedSlots(const EditOutcome& outcome) {
  // The person's edit (or the conversion), then the hook's changes over it:
  // a slot keeps its first before and takes its last after.
  std::map<uint32_t, SlotChange> changed;
  const auto add = [&changed](const SlotChange& change) {
    auto [it, fresh] = changed.emplace(change.index, change);
    if (!fresh) it->second.after = change.after;
  };
  if (outcome.edit) add(*outcome.edit);
  if (outcome.conversion)
    for (const SlotChange& change : outcome.conversion->slots) add(change);
  if (outcome.report)
    for (const SlotChange& change : outcome.report->changes) add(change);
  std::vector<SlotChange> slots;
  for (auto& [index, change] : changed)
    if (!(change.before && change.after && *change.before == *change.after)) slots.push_back(std::move(change));
  return slots;
}

EditRequest EditRequest::Set(std::string path, std::string slot, std::string value,
                             std::optional<std::string> units) {
  EditRequest r;
  r.path = std::move(path);
  r.entry = SlotEntry{std::move(slot), std::move(value), std::move(units)};
  return r;
}

EditRequest EditRequest::Convert(std::string path, std::string slot, std::string units) {
  EditRequest r;
  r.path = std::move(path);
  r.conversion = UnitsChange{std::move(slot), std::move(units)};
  return r;
}

EditRequest EditRequest::Call(std::string path, std::string hook, std::optional<std::string> slotName) {
  EditRequest r;
  r.path = std::move(path);
  r.hook = std::move(hook);
  r.slotName = std::move(slotName);
  return r;
}

Status RunEdit(const EditContext& context, const EditRequest& request, EditOutcome& outcome) {
  try {
    return Edit(context, request, outcome);
  } catch (const std::bad_alloc&) {
    return WithLostAnswers(Status::Io(ShownAs(request) + ": not enough memory for the edit; nothing was saved"), outcome);
  }
}

namespace {

Status Edit(const EditContext& context, const EditRequest& request, EditOutcome& outcome) {
  outcome = EditOutcome();
  outcome.command = request.entry ? "set" : request.conversion ? "convert" : "call";
  const std::string& shown = ShownAs(request);
  outcome.file = shown;
  Status s = CheckTexts(request);
  if (!s.ok()) return s;
  // What the person typed, against what the slot holds: a refusal touches
  // nothing, not even the lock.
  if (request.entry && !request.raw) {
    s = CheckEntry(request.entry->slot, request.entry->value, request.entry->units, outcome.meant);
    if (!s.ok()) return s.Prefixed(shown + ": ");
  }

  // The hook and its slotName: the edited slot's own hook, or the one named;
  // a conversion calls none.
  const HookInfo* hook = nullptr;
  std::string slotName;
  if (request.entry) {
    hook = HookForSlot(request.entry->slot);
    slotName = request.entry->slot;
  } else if (request.conversion) {
    slotName = request.conversion->slot;
  } else {
    hook = HookNamed(request.hook);
    if (!hook) {
      std::vector<std::string> names;
      for (const HookInfo& h : kHooks) names.push_back(h.name);
      return Status::InvalidInput("no hook is called " + hostsdk::QuoteText(request.hook) +
                                  "; closest: " + ClosestNames(request.hook, names, 1)[0]);
    }
    slotName = request.slotName ? *request.slotName : hook->slot;
  }

  const std::string doing = !context.doing.empty() ? context.doing
                                                    : "tolvik-host " + outcome.command + ", process " +
                                                          std::to_string(::getpid());
  StreamLock lock;
  LockedStreamFile locked;
  s = LockStreamForEdit(request.path, doing, context.lock, lock, locked, request.folder, shown);
  if (!s.ok()) return s;
  const std::string waiting = context.boxWaitingNote.empty() ? "" : context.boxWaitingNote + "; " + doing;
  NotingAnswerer noting(*context.answerer, lock, waiting, doing);

  // The history is written after the save: whatever would refuse it is
  // found now, before the hook.
  if (!(s = CheckHistoryFile(locked.folder, locked.name, locked.status, shown)).ok()) return s;

  // The stream's one copy: read from the file into the host's lists, which
  // the edit and the hook change and the save writes out.
  HostStream held;
  s = LoadStreamFile(shown, locked, held);
  if (!s.ok()) return s;
  if (!request.version.empty() && request.version != StreamVersion(held)) {
    outcome.current = RecordOf(held);
    return Status::Conflict(shown + ": the file changed since it was read (another program saved it); "
                            "nothing was stored");
  }
  hostsdk::Stream& stream = held.lists;

  if (request.entry) {
    SlotChange edit;
    s = EditSlot(stream, request.entry->slot, request.entry->value, request.entry->units, edit);
    if (!s.ok()) return s.Prefixed(shown + ": ");
    outcome.edit = std::move(edit);
    if (context.observer) context.observer->Edited(*outcome.edit);
  } else if (request.conversion) {
    UnitsConversion conversion{request.conversion->slot, request.conversion->units, {}};
    s = ConvertUnits(stream, conversion.slot, conversion.units, conversion.slots);
    if (!s.ok()) return s.Prefixed(shown + ": ");
    outcome.conversion = std::move(conversion);
    if (context.observer) context.observer->Converted(*outcome.conversion);
  }

  if (hook) {
    if (context.observer) context.observer->HookStarting(hook->name, slotName);
    RunOptions run;
    run.reportCore = context.reportCore;
    run.answerer = context.boxWaitingNote.empty() ? context.answerer : &noting;
    run.trace = context.trace;
    run.notes.observe = context.otherModule;
    (void)StorePath(run.notes.store);  // none: no value is told apart as the earlier component's
    if (outcome.edit && outcome.edit->after->name == slotName) run.notes.earlierComponent = ComponentOf(outcome.edit->before->value);
    outcome.report = RunHook(context.module->Find(hook->name), hook->name, slotName, stream, run);
    if (TouchesMassFlows(*hook, outcome)) {
      for (Note& note : FlowUnitsNotes(MassFlowSlotsOf(stream))) outcome.report->notes.push_back(std::move(note));
    }
    if (context.observer) context.observer->HookReturned(*outcome.report);
  } else if (request.entry && context.observer) {
    context.observer->NoHook(slotName);
  }

  SavedStream saved;
  s = SaveStreamFile(shown, held, locked, &saved);
  outcome.saved = saved.replaced;
  outcome.durable = saved.durable;
  outcome.movedTo = std::move(saved.movedTo);
  if (outcome.saved) outcome.version = StreamVersion(held);
  if (!outcome.saved) return WithLostAnswers(s, outcome);
  const Status recorded = RecordEdit(context, request, outcome, locked, shown);
  return s.ok() ? recorded : s;
}

}  // namespace

}  // namespace tolvik_host
