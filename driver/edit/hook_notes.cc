/*
 * Explains, from the record of the host calls that a hook made, why slots were filled, left or
 * cleared. ExplainHookCall hands the record to an Explainer, whose Notes runs one pass per
 * subject: an early stop, the sets opened, the molecular weight, values left from an earlier
 * component, and refused clearings. The passes read the copied calls in their order and compare
 * them with the slots before and after the call. MolecularWeight must run before EarlierComponent,
 * which relies on its mwNoted_. FlowUnitsNotes stands apart: it works from the slots alone,
 * through BalanceOfFlows.
 */
#include "edit/hook_notes.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "edit/flow_balance.h"
#include "edit/hook_module.h"
#include "edit/loc_codes.h"
#include "edit/stream_status.h"
#include "edit/suggest.h"
#include "host/physprop.h"
#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "hostsdk/closest_texts.h"
#include "hostsdk/defprop.h"
#include "hostsdk/slot_kinds.h"
#include "hostsdk/store_names.h"
#include "hostsdk/value_text.h"

namespace tolvik_host {
namespace {

using hostsdk::RecordedCall;
using hostsdk::RecordedOp;
using hostsdk::StoreLookup;
using hostsdk::WeightSource;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Stricter than IsNumber: a bare "25" passes there but not here. This is the test for a value that
// blocks a default.
bool IsNumberWithUnits(std::string_view valueText) {
  const CzevSlot slot(std::string(valueText).c_str(), ZEV_SLOT_DEFAULT);
  return slot.IsValid() && slot.IsNumber() && slot.HasUnits();
}

bool IsNumber(std::string_view valueText) {
  const CzevSlot slot(std::string(valueText).c_str(), ZEV_SLOT_DEFAULT);
  return slot.IsNumber() != 0;
}

// "Loc=2000, user-entered"; empty without a marker.
std::string MarkerText(const std::optional<SlotRecord>& slot) {
  // No slot gives "", but a slot without a marker gives "no marker", so that the notes can put the
  // text in parentheses.
  if (!slot) return "";
  const LocMarker marker = ReadLoc(slot->facets);
  if (marker.kind == LocMarker::Kind::kNone) return "no marker";
  if (marker.kind == LocMarker::Kind::kNotNumber) return "Loc=" + marker.text;
  const std::string name = LocName(marker.number);
  return "Loc=" + NumberText(marker.number) +
         (name.empty() ? "" : ", " + (name == "user" ? std::string("user-entered") : name));
}

// A missing marker, or one that is no number, matches no code.
bool Marked(std::string_view facets, int code) {
  const LocMarker marker = ReadLoc(std::string(facets));
  return marker.kind == LocMarker::Kind::kNumber && static_cast<long long>(marker.number) == code;
}

// The slot that the stream layout gives to the molecular weight.
std::string MolarMassSlot() {
  // The slot is looked up by its dimension, so its name is written in the layout alone; the first
  // match counts, and "" means that the layout has none.
  for (const hostsdk::SlotKind& kind : hostsdk::StreamSlotKinds())
    if (kind.dimension == hostsdk::Dimension::kMolarMass) return std::string(kind.slot);
  return "";
}

// A name that the property table does not know counts as no fraction, so PropertyReads treats it
// as a property to fill.
bool IsFraction(std::string_view name) {
  const hostsdk::SetProperty* property = hostsdk::FindSetProperty(name);
  return property && property->kind == hostsdk::SetPropertyKind::kFraction;
}

// One property that a hook read from a set, and what became of each write
// that it tried with it: a slot read, perhaps a conversion, perhaps a write.
struct Attempt {
  std::string slot;
  std::string held;  // the slot's value text as read
  // Empty when no conversion was recorded; a result of 0 means that it was tried and failed.
  std::optional<RecordedCall> adjust;
  // Set for a refused write too, whose result is 0; empty when the hook did not try to write.
  std::optional<RecordedCall> write;
};
struct PropertyRead {
  std::string name;
  bool found = false;
  std::string value;  // the set's value text
  // One read can lead to several attempts, one for each slot that the hook looked at afterwards.
  std::vector<Attempt> attempts;
};

// Works on one hook call and is used once. It holds report, slots and context by reference, so
// these must outlive it.
class Explainer {
 public:
  Explainer(const hostsdk::CallRecord& record, const HookReport& report, const CallSlots& slots,
            const NoteContext& context)
      : report_(report), slots_(slots), context_(context) {
    for (size_t i = 0; i < record.size(); ++i) calls_.push_back(record[i]);
    modified_ = record.modified();
    dropped_ = record.dropped();
    // The hook table must have an entry for kComponentSlot, as its name is read here. Several
    // passes run for this hook alone.
    componentHook_ = report.hook == HookForSlot(kComponentSlot)->name;
  }

  // EarlyStop applies when the hook gave 0, changed nothing and opened no set; otherwise the sets
  // opened tell the story. The notes are moved out at the end, so a second call would not give
  // them again.
  std::vector<Note> Notes() {
    const std::optional<size_t> open = FirstOpen();
    if (componentHook_ && report_.result == 0 && report_.changes.empty() && !open) EarlyStop();
    for (size_t i = 0; i < calls_.size(); ++i)
      if (calls_[i].op == RecordedOp::kObjectOpen) SetOpened(i);
    if (componentHook_) {
      MolecularWeight();
      EarlierComponent();
    }
    for (const RecordedCall& call : calls_)
      if (call.op == RecordedOp::kSlotModifyRefused) ClearingRefused(call);
    if (dropped_ > 0)
      Add("", "record-cut",
          "The host kept the first " + std::to_string(calls_.size()) + " of the hook's calls; " +
              std::to_string(dropped_) + " more were not kept, and these notes say nothing of them.",
          "The host kept the first " + std::to_string(calls_.size()) + " of the module's calls; " +
              std::to_string(dropped_) + " more were not kept.");
    return std::move(notes_);
  }

 private:
  static constexpr const char* kComponentSlot = "PRIMARY FLUID COMPONENT";

  // Callers give both wordings: explained says why and what it means for the slot, observed says
  // just what the module was seen to do. context_.observe picks one for the note.
  void Add(std::string slot, std::string kind, std::string explained, std::string observed) {
    notes_.push_back({std::move(slot), std::move(kind), context_.observe ? std::move(observed) : std::move(explained)});
  }

  std::string Unchanged() const { return report_.hook + " changed nothing: "; }

  std::optional<size_t> FirstOpen() const {
    for (size_t i = 0; i < calls_.size(); ++i)
      if (calls_[i].op == RecordedOp::kObjectOpen) return i;
    return std::nullopt;
  }

  // A component hook that returned before it opened a set: the last call it
  // made tells where it stopped.
  void EarlyStop() {
    // A failed lookup of the directory or of the user instance settles the matter wherever it
    // stands in the record. Without one, the last call must be a slot read, or no note is made.
    for (const RecordedCall& call : calls_) {
      if (call.op == RecordedOp::kInstallDir && call.result == 0) {
        Add("", "no-cache-dir",
            Unchanged() + "the install registry has no " + Quoted(call.name) + ", where the store is looked for.",
            "The module asked the install registry for " + Quoted(call.name) + ", which it has not.");
        return;
      }
      if (call.op == RecordedOp::kUserInstance && call.result == 0) {
        Add("", "no-user-instance", Unchanged() + "the report core has no user instance, which opening a set needs.",
            "The module asked the report core for a user instance, which it has not.");
        return;
      }
    }
    if (calls_.empty() || calls_.back().op != RecordedOp::kSlotRead) return;
    const RecordedCall& last = calls_.back();
    // The hook ended on its own slot: an empty text explains that, and any other text leaves the
    // stop unexplained, so nothing is said.
    if (last.name == report_.slotName) {
      if (last.text.empty())
        Add(report_.slotName, "no-component", Unchanged() + report_.slotName + " names no component.",
            "The module read " + report_.slotName + ", which is empty, and made no further call.");
      return;
    }
    // The marker is taken from the slot as it was before the call, which is what the hook saw. A
    // number with units marked Loc=2000 gets the note; marked Loc=2006, or with no numeric marker,
    // it gets none.
    const std::optional<SlotRecord> slot = slots_.Before(last.name);
    if (!slot || !IsNumberWithUnits(last.text)) return;
    const LocMarker marker = ReadLoc(slot->facets);
    if (marker.kind != LocMarker::Kind::kNumber || marker.number == tolvik::LOC_DEFAULTED) return;
    const std::string value = ShownValue(std::string(last.text));
    Add(std::string(last.name), "user-value",
        Unchanged() + "your " + std::string(last.name) + " " + value + " (" + MarkerText(slot) +
            ") blocks the defaults, as any number with units does that is not marked defaulted (Loc=2006).",
        "The module read " + std::string(last.name) + ", " + value + " (" + MarkerText(slot) +
            "), and made no further call: it opened no set.");
  }

  // A set opened at calls_[at]: found or not, and what the hook made of it.
  void SetOpened(size_t at) {
    const RecordedCall& open = calls_[at];
    const std::string set(open.name);
    const std::string store(open.text);
    // The notes open with "changed nothing" only when the hook gave 0 and no slot changed; after a
    // partial success that would be untrue.
    const bool stopped = report_.result == 0 && report_.changes.empty();
    const std::string prefix = stopped ? Unchanged() : "";
    switch (static_cast<StoreLookup>(open.result)) {
      case StoreLookup::kFound:
        break;
      case StoreLookup::kNoStore:
        Add("", "store-not-found", prefix + "no default property store was found at " + store + ".",
            "The module asked for " + Quoted(set) + " in " + store + ", where no store was found.");
        return;
      case StoreLookup::kNotAStore:
        Add("", "store-unreadable", prefix + store + " cannot be read as a default property store.",
            "The module asked for " + Quoted(set) + " in " + store +
                ", which cannot be read as a default property store.");
        return;
      case StoreLookup::kNoObject: {
        // A set name from which no component can be told gets no suggestions, and the store is not
        // listed for it.
        const std::string component = hostsdk::ComponentOfSet(set);
        const std::vector<std::string> closest =
            component.empty() ? std::vector<std::string>() : ClosestComponents(store, component);
        const std::string suggestion = closest.empty() ? "" : "; the closest components: " + hostsdk::AlternativesText(closest);
        Add(report_.slotName, "no-set", prefix + "the store " + store + " has no set " + Quoted(set) + suggestion + ".",
            "The module asked the store " + store + " for " + Quoted(set) + ", which it does not hold" +
                (closest.empty() ? "" : " (the closest components: " + hostsdk::AlternativesText(closest) + ")") + ".");
        return;
      }
    }
    // The calls up to the next opening belong to this set. With openings at 0 and 3, the first set
    // gets calls 1 and 2, and the second those from 4 on.
    size_t end = at + 1;
    while (end < calls_.size() && calls_[end].op != RecordedOp::kObjectOpen) ++end;
    Fractions(at, end, set);
    for (const PropertyRead& read : PropertyReads(at + 1, end)) Property(read, set);
  }

  // The fraction whose read ended the call: no phase case.
  void Fractions(size_t begin, size_t end, const std::string& set) {
    // A hook that did not give 0 was not ended by a fraction. Otherwise the last property read in
    // the span counts: if it is a fraction that is missing or no number, the hook stopped there.
    if (report_.result != 0) return;
    std::optional<RecordedCall> last;
    for (size_t i = begin; i < end; ++i)
      if (calls_[i].op == RecordedOp::kInheritedRead) last = calls_[i];
    if (!last || !IsFraction(last->name)) return;
    if (last->result != 0 && IsNumber(last->text)) return;
    // One write that went through shows that the hook got past its phase case, so this note would
    // be wrong.
    for (size_t i = begin; i < end; ++i)
      if (calls_[i].op == RecordedOp::kSlotWrite && calls_[i].result != 0) return;
    const std::string fraction(last->name);
    const std::string why = last->result == 0 ? "has no " + fraction + ", of its own or inherited"
                                              : "gives " + fraction + " as " + Quoted(ShownValue(std::string(last->text))) +
                                                    ", which is no number";
    // modified_ counts the whole call's changes, not those of this set alone; 1 gives "1 slot", 0
    // and 2 give "0 slots" and "2 slots".
    const std::string cleared = std::to_string(modified_) + (modified_ == 1 ? " slot" : " slots");
    Add(fraction, "phase-undecidable",
        (modified_ > 0 ? "The earlier defaults were cleared (" + cleared + ") and none filled: the set "
                       : "No default was filled: the set ") +
            Quoted(set) + " " + why + ", so its phase case cannot be decided.",
        "The module cleared " + cleared + ", read " + fraction + " from " + Quoted(set) + ", which " +
            (last->result == 0 ? "has none" : "is no number") + ", and wrote no default.");
  }

  // The non-fraction properties read from the set between begin and end, each
  // with the writes tried after it.
  std::vector<PropertyRead> PropertyReads(size_t begin, size_t end) const {
    // Groups the flat record by what came before each call. Reading property P, then slot P, a
    // conversion and a write of P gives one read with one attempt that has both adjust and write.
    // Calls before the first property read, or after a fraction, belong to no read and are
    // skipped.
    std::vector<PropertyRead> reads;
    bool inRead = false;
    for (size_t i = begin; i < end; ++i) {
      const RecordedCall& call = calls_[i];
      if (call.op == RecordedOp::kInheritedRead) {
        inRead = !IsFraction(call.name);
        if (inRead) reads.push_back({std::string(call.name), call.result != 0, std::string(call.text), {}});
        continue;
      }
      if (!inRead) continue;
      // inRead is set only where a read was just added, so back() is there to take.
      std::vector<Attempt>& attempts = reads.back().attempts;
      if (call.op == RecordedOp::kSlotRead) {
        attempts.push_back({std::string(call.name), std::string(call.text), std::nullopt, std::nullopt});
      } else if (!attempts.empty() && call.op == RecordedOp::kUnitsAdjust) {
        // A conversion or a write goes to the latest attempt, and a write must also name that
        // attempt's slot; otherwise it is no part of this property's story.
        attempts.back().adjust = call;
      } else if (!attempts.empty() && call.op == RecordedOp::kSlotWrite && call.name == attempts.back().slot) {
        attempts.back().write = call;
      } else if (call.op == RecordedOp::kMolecularWeight) {
        inRead = false;  // the molecular weight's write is the hook's own
      }
    }
    return reads;
  }

  // Goes from the set to the slot: a property that is missing or no number could fill nothing, so
  // the attempts are looked at after these two tests.
  void Property(const PropertyRead& read, const std::string& set) {
    const std::string& name = read.name;
    if (!read.found) {
      Add(name, "not-in-set", name + " was not filled: the set " + Quoted(set) + " has no " + name + ".",
          "The module read " + name + " from " + Quoted(set) + ", which has none.");
      return;
    }
    if (!IsNumber(read.value)) {
      Add(name, "not-a-number",
          name + " was not filled: the set " + Quoted(set) + " gives it as " + Quoted(ShownValue(read.value)) +
              ", which is no number.",
          "The module read " + name + " " + Quoted(ShownValue(read.value)) + " from " + Quoted(set) +
              ", which is no number, and wrote no " + name + ".");
      return;
    }
    // Only an attempt on the slot of the property's own name counts as tried. If there was none
    // and the slot exists, nothing is said, as the record does not show why.
    bool tried = false;
    for (const Attempt& attempt : read.attempts) {
      tried = tried || attempt.slot == name;
      Write(read, attempt, set);
    }
    if (!tried && !slots_.Before(name))
      Add(name, "no-slot", name + " was not filled: the stream has no slot " + name + ".",
          "The module read " + name + " from " + Quoted(set) + "; the stream has no slot " + name + ".");
  }

  void Write(const PropertyRead& read, const Attempt& attempt, const std::string& set) {
    const std::string& slot = attempt.slot;
    // The tests go from the surest cause to the weakest: a write that went through needs no note,
    // a failed conversion explains a missing write, and a refused write explains itself.
    if (attempt.write && attempt.write->result != 0) return;
    const std::string given = ShownValue(read.value);
    if (attempt.adjust && attempt.adjust->result == 0) {
      const std::string reason(attempt.adjust->detail);
      Add(slot, "units-not-convertible",
          slot + " was not filled: the set's " + read.name + " " + given + " cannot be converted into the slot's " +
              Quoted(attempt.adjust->text) + (reason.empty() ? "" : " (" + reason + ")") + ".",
          "units_adjust could not convert " + read.name + " " + given + " from " + Quoted(set) + " into " +
              Quoted(attempt.adjust->text) + (reason.empty() ? "" : " (" + reason + ")") + ", and " + slot +
              " was not written.");
      return;
    }
    // A write found here was refused, since one that went through has returned above.
    if (attempt.write) {
      Add(slot, "write-refused", slot + " was not filled: the host list refused the write (is the slot locked?).",
          "The host list refused the module's write of " + slot + ".");
      return;
    }
    // No write was tried. The value that the hook read, not the one held now, tells whether it was
    // blocked; any other value gets no note.
    if (IsNumberWithUnits(attempt.held)) {
      const std::string marker = MarkerText(slots_.Before(slot));
      Add(slot, "holds-number",
          slot + " was not filled with " + given + ": it holds " + ShownValue(attempt.held) + " already (" + marker +
              "), and a default never replaces a number with units.",
          "The module read " + slot + ", " + ShownValue(attempt.held) + " (" + marker + "), and did not write it.");
    }
  }

  // A molecular weight that the property library did not know.
  void MolecularWeight() {
    for (const RecordedCall& call : calls_) {
      // An unknown weight shows as a value that is not finite; the call's result then tells what
      // the set offered in place of one.
      if (call.op != RecordedOp::kMolecularWeight || std::isfinite(call.value)) continue;
      const std::string slot = MolarMassSlot();
      const std::string component(call.name);
      std::string why;
      switch (static_cast<WeightSource>(call.result)) {
        case WeightSource::kFormulaUnreadable:
          why = "its set's FORMULA " + Quoted(call.detail) + " cannot be read";
          break;
        case WeightSource::kMolecularWeightUnusable:
          why = "its set's MOLECULAR WEIGHT " + Quoted(ShownValue(std::string(call.detail))) +
                " is no number in units of molar mass";
          break;
        default:
          why = "its set gives neither FORMULA nor MOLECULAR WEIGHT";
          break;
      }
      // The slot may still show a weight from before. It is mentioned if it is a number and this
      // call did not write it, so that nobody takes it for the new component's.
      const std::optional<SlotRecord> held = slots_.After(slot);
      std::string left;
      if (held && IsNumber(held->value) && !Written(slot))
        left = "; its " + ShownValue(held->value) + " " + Earlier(*held);
      Add(slot, "no-molecular-weight",
          slot + " was not written: the property library knows no molecular weight for " + Quoted(component) + " (" +
              why + ")" + left + ".",
          "lib_mw gave no molecular weight for " + Quoted(component) + " (" + why + "), and " + slot +
              " was not written.");
      // Keeps EarlierComponent from noting the same computed weight a second time.
      mwNoted_ = true;
    }
  }

  // What a value that the call left is: "still belongs to the earlier
  // component WATER" when that component's set (or for the molecular weight,
  // the property library) gives it, else "was filled for an earlier
  // component, not for PROPAN".
  std::string Earlier(const SlotRecord& slot) {
    if (BelongsToEarlier(slot)) return "still belongs to the earlier component " + context_.earlierComponent;
    // The component is read from the slot as the call left it, so it names the one picked now;
    // when there is none, the text stops after "earlier component".
    const std::optional<SlotRecord> picked = slots_.After(report_.slotName);
    const std::string now = picked ? ComponentOf(picked->value) : "";
    return "was filled for an earlier component" + (now.empty() ? std::string() : ", not for " + now);
  }

  bool BelongsToEarlier(const SlotRecord& slot) {
    if (context_.earlierComponent.empty()) return false;
    // The molecular weight comes from the property library, not from the set, so it is worked out
    // again and compared as text with six decimals: 18.01528 becomes "18.015280".
    if (slot.name == MolarMassSlot()) {
      char text[256];
      std::snprintf(text, sizeof text, "%f", lib_mw(context_.earlierComponent.c_str()));
      return SameNumber(text, slot.value);
    }
    // The earlier component's set is opened at the first need and kept for the slots that follow.
    // One that is not valid is kept too, so a failed opening is not tried again for every slot.
    if (!earlierSet_) {
      earlierSet_ = std::make_unique<CzevSysGenericObject>(
          0, context_.store.c_str(), hostsdk::DefaultSetName(context_.earlierComponent).c_str(), 0, nullptr);
    }
    if (!earlierSet_->IsValid()) return false;
    // A value belongs to the earlier component when that set would give this slot the same number;
    // a set that gives the slot nothing proves nothing.
    const std::optional<std::string> given = DefaultFromSet(slot, *earlierSet_);
    return given && SameNumber(*given, slot.value);
  }

  // A refused write does not count, since the slot then still holds what it held before.
  bool Written(std::string_view slot) const {
    for (const RecordedCall& call : calls_)
      if (call.op == RecordedOp::kSlotWrite && call.result != 0 && call.name == slot) return true;
    return false;
  }

  // The values that an earlier component left and this call did not replace:
  // slots still marked defaulted, and the molecular weight it computed.
  void EarlierComponent() {
    const std::optional<SlotRecord> picked = slots_.After(report_.slotName);
    // With the same component picked again, the values left are its own and need no note. An
    // unknown earlier component does not end the pass; Earlier then uses its general wording.
    if (!context_.earlierComponent.empty() && picked &&
        ComponentOf(picked->value) == context_.earlierComponent)
      return;
    const std::string molarMass = MolarMassSlot();
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      const hostsdk::SlotView view = slots_.AfterAt(i);
      // What this call wrote is the new component's, and a value that is no number cannot be a
      // default left behind.
      if (view.name.empty() || Written(view.name) || !IsNumber(view.value)) continue;
      // Going from WATER to PROPAN, an unwritten number marked defaulted is noted and one marked
      // user-entered is not. A computed marker counts for the molecular weight alone, and not once
      // MolecularWeight has spoken of it.
      const bool defaulted = Marked(view.facets, tolvik::LOC_DEFAULTED);
      const bool molecular = view.name == molarMass && Marked(view.facets, tolvik::LOC_COMPUTED) && !mwNoted_;
      if (!defaulted && !molecular) continue;
      // The slot's full record is made here, after the tests, so slots that need no note are not
      // turned into one.
      const SlotRecord slot = RecordOf(view);
      Add(slot.name, "earlier-component", slot.name + " " + ShownValue(slot.value) + " " + Earlier(slot) + ".",
          slot.name + " keeps " + ShownValue(slot.value) + " (" + MarkerText(slot) + "); this call did not write it.");
    }
  }

  void ClearingRefused(const RecordedCall& call) {
    // A slot that is gone after the call left no value behind, so there is nothing to report.
    const std::optional<SlotRecord> slot = slots_.After(call.name);
    if (!slot) return;
    Add(std::string(call.name), "earlier-component",
        std::string(call.name) + " " + ShownValue(slot->value) + " " + Earlier(*slot) +
            ": the host list refused to clear it.",
        "The host list refused the module's clearing of " + std::string(call.name) + ".");
  }

  const HookReport& report_;
  const CallSlots& slots_;
  const NoteContext& context_;
  std::vector<RecordedCall> calls_;
  // The number of modifications that the record counted, shown as the slots cleared.
  size_t modified_ = 0;
  // Calls beyond what the record kept; when above 0, Notes says that its account is cut short.
  size_t dropped_ = 0;
  bool componentHook_ = false;
  bool mwNoted_ = false;
  std::unique_ptr<CzevSysGenericObject> earlierSet_;
  std::vector<Note> notes_;
};

}  // namespace

std::string ComponentOf(std::string text) {
  // Trailing blanks go only when the text ends in a line feed: "WATER \n" gives "WATER", while
  // "WATER " stays as it is. Names must pass through here before they are compared.
  if (text.empty() || text.back() != '\n') return text;
  while (!text.empty() && std::string_view(" \t\r\n\v\f").find(text.back()) != std::string_view::npos) text.pop_back();
  return text;
}

std::string ShownValue(const std::string& valueText) {
  const hostsdk::ValueTextParts parts = hostsdk::SplitValueText(valueText);
  std::string value(parts.value);
  if (value.empty() && parts.units.empty()) return "(empty)";
  // The space goes between a value and its units, so units without a value are shown without a
  // leading space.
  if (!parts.units.empty()) value += (value.empty() ? "" : " ") + std::string(parts.units);
  return value;
}

std::vector<std::string> ClosestComponents(const std::string& store, const std::string& component) {
  std::vector<std::string> components;
  // A store that cannot be listed, or that lists nothing, gives no suggestions and no error; the
  // note is then made without them.
  if (!hostsdk::ListDefPropComponents(store, &components).ok() || components.empty()) return {};
  return ClosestNames(component, components, 3);
}

std::vector<Note> ExplainHookCall(const hostsdk::CallRecord& calls, const HookReport& report,
                                  const CallSlots& slots, const NoteContext& context) {
  // The Explainer lives for this expression alone, so the references it holds stay good
  // throughout.
  return Explainer(calls, report, slots, context).Notes();
}

std::vector<Note> FlowUnitsNotes(const std::vector<SlotRecord>& slots) {
  const FlowBalance balance = BalanceOfFlows(slots);
  // Without a total there is no unit to hold the phase flows against, so mixed units are not
  // reported.
  if (!balance.hasTotal || !balance.mixedUnits) return {};
  return {MixedUnitsNote(balance)};
}

Note MixedUnitsNote(const FlowBalance& balance) {
  std::string text = "The mass flows do not all carry the same units (" + FlowUnitsText(balance) +
                     "), and the mass-balance hooks add the numbers as they stand. ";
  // The figures compare flows in one unit, so they are left out when a flow could not be
  // converted, and the reason takes their place.
  if (!balance.converted) {
    text += "The balance cannot be put in one unit: " + balance.problem + ".";
  } else {
    // Without a phase flow there is no verdict, so judged is asked before inBalance. A phase sum
    // of 10000 kg/h against a total of 8002 kg/h shows a difference of -1998 kg/h and ends with
    // "out of balance."
    text += "In " + (balance.units.empty() ? std::string("the total's units") : balance.units + ", the total's units") +
            ": " + BalanceFiguresText(balance) + "; " +
            (!balance.judged ? "no phase flow is given."
             : balance.inBalance ? "in balance, to the millionth."
                                 : "out of balance.");
  }
  // The note hangs on the first flow, which is the total when the stream has one; without any flow
  // it names no slot.
  return {balance.flows.empty() ? "" : balance.flows[0].slot, "mixed-units", text};
}

}  // namespace tolvik_host
