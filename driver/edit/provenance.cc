#include "edit/provenance.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "edit/entry_check.h"
#include "edit/loc_codes.h"
#include "host/units.h"
#include "hostsdk/value_text.h"
#include "hostsdk/defprop.h"
#include "tolvik/store_conventions.h"

namespace tolvik_host {
namespace {

const char kComponentSlot[] = "PRIMARY FLUID COMPONENT";

std::string KindOf(double marker) {
  switch (static_cast<int>(marker)) {
    case tolvik::LOC_USER: return "entered";
    case tolvik::LOC_COMPUTED: return "computed";
    case tolvik::LOC_CLEARED: return "cleared";
    case tolvik::LOC_DEFAULTED: return "defaulted";
    default: return "";
  }
}

// The newest entry that left slot as it is now (its index in history). An
// entry that left some of its slots out may have changed this one too: no
// older entry can then be said to have left it so.
std::optional<size_t> EntryOf(const SlotRecord& slot, const std::vector<HistoryEntry>& history) {
  for (size_t i = history.size(); i-- > 0;) {
    for (const SlotChange& change : history[i].slots)
      if (change.after && *change.after == slot) return i;
    if (history[i].slotsLeftOut) return std::nullopt;
  }
  return std::nullopt;
}

// The newest run of the component's hook that cleared or defaulted a slot:
// it opened a set, cleared every defaulted slot and filled what the set
// gives, so that a slot defaulted or cleared now is its work even where it
// wrote the same figure again (and so changed nothing that its entry shows).
std::optional<size_t> NewestDefaulting(const std::vector<HistoryEntry>& history) {
  for (size_t i = history.size(); i-- > 0;) {
    if (!history[i].hook || history[i].hook->name != "PFCUpdate") continue;
    for (const SlotChange& change : history[i].slots) {
      if (!change.after) continue;
      const LocMarker loc = ReadLoc(change.after->facets);
      if (loc.kind == LocMarker::Kind::kNumber &&
          (static_cast<int>(loc.number) == tolvik::LOC_CLEARED || static_cast<int>(loc.number) == tolvik::LOC_DEFAULTED))
        return i;
    }
  }
  return std::nullopt;
}

// The component chosen when entry ran: the value it gave the component slot,
// else the stream's.
std::string ComponentAt(const HistoryEntry* entry, const StreamRecord& record) {
  if (entry)
    for (const SlotChange& change : entry->slots)
      if (change.after && change.after->name == kComponentSlot) return change.after->value;
  for (const SlotRecord& slot : record.slots)
    if (slot.name == kComponentSlot) return slot.value;
  return "";
}

// The slots that a hook computes slot from: the total mass flow is the sum
// of the three phase flows (the mass-balance hooks); the molecular weight is
// the property library's for the component (PFCUpdate).
std::vector<std::string> ComputedFrom(const std::string& slot) {
  if (slot == "TOTAL MASS FLOW") return {"LIQUID MASS FLOW", "VAPOR MASS FLOW", "SOLID MASS FLOW"};
  if (slot == "MOLECULAR WEIGHT") return {kComponentSlot};
  return {};
}

// The property of the set that fills slot: its own name; the total mass
// flow is filled from the mass flow of the set's phase.
std::string PropertyFor(const std::string& slot, hostsdk::PhaseCase phase) {
  if (slot != "TOTAL MASS FLOW") return slot;
  switch (phase) {
    case hostsdk::PhaseCase::kSolid: return "SOLID MASS FLOW";
    case hostsdk::PhaseCase::kLiquid: return "LIQUID MASS FLOW";
    case hostsdk::PhaseCase::kVapor: return "VAPOR MASS FLOW";
    default: return slot;
  }
}

// The figure that p's set gives slot, and whether it is still the slot's
// number once converted into the slot's units.
Status FindFigure(const std::string& storePath, hostsdk::PhaseCase phase, const SlotRecord& slot, SlotProvenance& p) {
  hostsdk::DefPropFigure figure;
  bool found = false;
  Status s = hostsdk::FindDefPropSlot(storePath, p.set, PropertyFor(slot.name, phase), &figure, &found);
  if (!s.ok() || !found) return s;
  p.holder = figure.holder;
  p.figure = figure.valueText;
  const hostsdk::ValueTextParts given = hostsdk::SplitValueText(figure.valueText);
  const hostsdk::ValueTextParts held = hostsdk::SplitValueText(slot.value);
  const std::string from(TrimmedUnits(given.units)), to(TrimmedUnits(held.units));
  if (from != to) p.conversion = std::make_pair(from, to);
  double number = 0, now = 0;
  if (!ReadNumber(TrimmedValue(given.value), number) || !ReadNumber(TrimmedValue(held.value), now)) return Status::Ok();
  double converted = number;
  char reason[128] = "";
  if (from != to && !units_adjust(from.c_str(), to.c_str(), &number, &converted, reason, "", "b")) {
    p.storeGivesFigure = false;
    return Status::Ok();
  }
  // The slot holds the converted figure as the hook formatted it.
  p.storeGivesFigure = std::fabs(converted - now) <= 1e-6 * std::max(std::fabs(converted), std::fabs(now)) + 1e-12;
  return Status::Ok();
}

}  // namespace

Status ProvenanceOf(const StreamRecord& record, const std::vector<HistoryEntry>& history,
                    const std::string& storePath, std::vector<SlotProvenance>& out) {
  out.clear();
  std::map<std::string, std::optional<std::string>> sets;  // set name -> its SOURCE, when the store has it
  const std::optional<size_t> defaulting = NewestDefaulting(history);
  for (const SlotRecord& slot : record.slots) {
    SlotProvenance p;
    p.slot = slot.name;
    const LocMarker loc = ReadLoc(slot.facets);
    if (loc.kind == LocMarker::Kind::kNumber) {
      p.marker = loc.number;
      p.kind = KindOf(loc.number);
    }
    std::optional<size_t> at = EntryOf(slot, history);
    if ((p.kind == "defaulted" || p.kind == "cleared") && defaulting && (!at || *defaulting > *at)) at = defaulting;
    const HistoryEntry* entry = at ? &history[*at] : nullptr;
    if (entry) {
      p.entry = *entry;
      p.entry->slots.clear();
      if (entry->hook && p.kind != "entered") p.hook = entry->hook->name;
    }
    if (p.kind == "computed") p.from = ComputedFrom(slot.name);
    if (p.kind == "defaulted" || p.kind == "cleared") p.component = ComponentAt(entry, record);
    if (p.kind == "defaulted" && !p.component.empty()) {
      p.set = hostsdk::DefaultSetName(p.component);
      sets.emplace(p.set, std::nullopt);
    }
    out.push_back(std::move(p));
  }
  if (sets.empty() || storePath.empty()) return Status::Ok();
  std::map<std::string, hostsdk::PhaseCase> found;
  Status s = hostsdk::VisitDefPropObjects(storePath, [&](const hostsdk::DefPropEntry& object) {
    auto it = sets.find(object.name);
    if (it != sets.end()) {
      it->second = object.source;
      found[object.name] = object.phase;
    }
    return true;
  });
  if (!s.ok()) return s;
  for (size_t i = 0; i < out.size(); ++i) {
    SlotProvenance& p = out[i];
    auto set = found.find(p.set);
    if (p.set.empty() || set == found.end()) continue;
    p.storeHasSet = true;
    p.source = sets[p.set];
    if (!(s = FindFigure(storePath, set->second, record.slots[i], p)).ok()) return s;
  }
  return Status::Ok();
}

}  // namespace tolvik_host
