/*
 * Reports what looks wrong in a stream: flows out of balance, units that the units service does
 * not know, and defaulted values that differ from the component's set in the default property
 * store. StatusOf runs these checks in that order and gathers their findings as fields and as
 * lines for a person to read. For the last check it finds the component's set, and DefaultFromSet
 * and SameNumber compare each defaulted slot with it. Findings, and a store that cannot be read,
 * go into the result; the stream is not changed.
 */
#include "edit/stream_status.h"

#include <cmath>
#include <cstring>

#include "edit/hook_module.h"
#include "edit/hook_notes.h"
#include "edit/loc_codes.h"
#include "edit/suggest.h"
#include "host/compiler_util.h"
#include "host/units.h"
#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "hostsdk/closest_texts.h"
#include "hostsdk/defprop.h"
#include "hostsdk/slot_kinds.h"
#include "hostsdk/value_text.h"

namespace tolvik_host {
namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

bool Defaulted(const SlotRecord& slot) {
  const LocMarker marker = ReadLoc(slot.facets);
  return marker.kind == LocMarker::Kind::kNumber && static_cast<long long>(marker.number) == tolvik::LOC_DEFAULTED;
}

// The set's property whose value a defaulted slot holds: the slot's own
// name, and for the total mass flow the mass flow of the set's phase case,
// which the component hook writes into both.
std::string PropertyOfSlot(const std::string& slot, const CzevValueObject& set) {
  if (slot != HookNamed("TotMassFlowUpdate")->slot) return slot;
  // A fraction that is missing from the set or is not a number gives none, which leaves it to
  // PhaseCaseOfFractions to judge from the other.
  auto fraction = [&set](const char* name) -> std::optional<double> {
    CzevSlot value(nullptr, ZEV_SLOT_DEFAULT);
    if (!set.GetValueWithInheritance(name, value, nullptr) || !value.IsNumber()) return std::nullopt;
    return value.Number();
  };
  switch (hostsdk::PhaseCaseOfFractions(fraction("VAPOR FRACTION"), fraction("SOLID FRACTION"))) {
    case hostsdk::PhaseCase::kSolid: return HookNamed("SolMassFlowUpdate")->slot;
    case hostsdk::PhaseCase::kLiquid: return HookNamed("LiqMassFlowUpdate")->slot;
    case hostsdk::PhaseCase::kVapor: return HookNamed("VapMassFlowUpdate")->slot;
    case hostsdk::PhaseCase::kUnknown: break;
  }
  // With the phase case unknown no property can be named; DefaultFromSet takes the empty name as
  // no value.
  return "";
}

void BalanceLines(const FlowBalance& balance, std::vector<Note>& lines) {
  // Without a total there is nothing to compare the flows with, so no line is written. Mixed units
  // come before the balance, and flows that were not judged give no line either.
  if (!balance.hasTotal) return;
  const std::string total = balance.flows[0].slot;
  if (balance.mixedUnits) {
    lines.push_back(MixedUnitsNote(balance));
  } else if (balance.judged && !balance.inBalance) {
    const std::string units = balance.units.empty() ? "" : " " + balance.units;
    lines.push_back({total, "out-of-balance",
                     "Out of mass balance by " + FlowNumberText(balance.difference) + units + ": " +
                         BalanceFiguresText(balance) + "."});
  }
}

}  // namespace

// Gives the set's number in the slot's own units, written as a value text. If the set holds 25 C
// and the slot is in F, the number becomes 77 and the text ends in a newline and "F". A property
// that is missing, not a number or not convertible gives none.
std::optional<std::string> DefaultFromSet(const SlotRecord& slot, const CzevValueObject& set) {
  const std::string property = PropertyOfSlot(slot.name, set);
  CzevSlot value(nullptr, ZEV_SLOT_DEFAULT);
  if (property.empty() || !set.GetValueWithInheritance(property.c_str(), value, nullptr) || !value.IsNumber())
    return std::nullopt;
  double number = value.Number();
  const std::string from = value.HasUnits() ? value.Units().Text() : "";
  const std::string to(hostsdk::SplitValueText(slot.value).units);
  // A slot without units takes the set's number as it stands, and the text is then the number
  // alone.
  if (!to.empty()) {
    double converted = 0;
    char reason[128] = {};
    if (!units_adjust(from.c_str(), to.c_str(), &number, &converted, reason, "", "b") || !std::isfinite(converted))
      return std::nullopt;
    number = converted;
  }
  char text[256] = {};
  compiler_float_to_string(number, text);
  // White space at the end of the formatted number is cut, so that the newline and the units
  // follow the last digit directly.
  std::string written(text);
  while (!written.empty() && std::strchr(" \t\r\n\v\f", written.back())) written.pop_back();
  return to.empty() ? written : written + "\n" + to;
}

// Compares the numbers exactly, without tolerance, and does not look at the units: StatusOf passes
// a text from DefaultFromSet, which is already in the slot's units. Two texts that are not numbers
// are not the same, even when they are equal.
bool SameNumber(const std::string& a, const std::string& b) {
  const CzevSlot x(a.c_str(), ZEV_SLOT_DEFAULT), y(b.c_str(), ZEV_SLOT_DEFAULT);
  return x.IsNumber() && y.IsNumber() && x.Number() == y.Number();
}

StreamStatus StatusOf(const StreamRecord& record, const std::string& storePath) {
  StreamStatus status;
  status.store = storePath;
  status.balance = BalanceOfFlows(record.slots);
  BalanceLines(status.balance, status.lines);

  for (const SlotRecord& slot : record.slots) {
    const std::string units(hostsdk::SplitValueText(slot.value).units);
    // A slot without units is not a finding.
    if (units.empty() || hostsdk::IsKnownUnits(units)) continue;
    status.unknownUnits.push_back({slot.name, units});
    status.lines.push_back(
        {slot.name, "unknown-units", slot.name + ": the units service does not know the units " + Quoted(units) + "."});
  }

  const std::string componentSlot = HookNamed("PFCUpdate")->slot;
  for (const SlotRecord& slot : record.slots) {
    // Only the first slot of this name is looked at: both ways out of its handling leave the loop.
    // If it names no component, status.component stays unset.
    if (slot.name != componentSlot) continue;
    const std::string name = ComponentOf(slot.value);
    if (name.empty()) break;
    NamedComponent component;
    component.name = name;
    component.set = hostsdk::DefaultSetName(name);
    const CzevSysGenericObject set(0, storePath.c_str(), component.set.c_str(), 0, nullptr);
    component.inStore = set.IsValid() != 0;
    if (!component.inStore) {
      // The components are listed only when the set is missing, to tell a store without this set
      // from one that cannot be read, and to offer up to three close names.
      std::vector<std::string> names;
      component.storeReadable = hostsdk::ListDefPropComponents(storePath, &names).ok();
      if (!names.empty()) component.closest = ClosestNames(name, names, 3);
      status.lines.push_back(
          {componentSlot, component.storeReadable ? "no-set" : "store-unreadable",
           component.storeReadable
               ? "The store " + storePath + " has no set " + Quoted(component.set) + " for the component " + name +
                     (component.closest.empty() ? "" : "; the closest components: " + hostsdk::AlternativesText(component.closest)) + "."
               : "The component " + name + " cannot be looked up: " + storePath +
                     " cannot be read as a default property store."});
    } else {
      for (const SlotRecord& defaulted : record.slots) {
        if (!Defaulted(defaulted)) continue;
        const std::optional<std::string> fromSet = DefaultFromSet(defaulted, set);
        // A set that gives no number for the slot is reported as well, with fromSet empty, since
        // the defaulted mark then has nothing behind it.
        if (fromSet && SameNumber(*fromSet, defaulted.value)) continue;
        status.defaultedDiffer.push_back({defaulted.name, defaulted.value, fromSet});
        status.lines.push_back(
            {defaulted.name, "defaulted-differs",
             defaulted.name + " " + ShownValue(defaulted.value) + " is marked defaulted (Loc=2006), but the set " +
                 Quoted(component.set) + (fromSet ? " gives " + ShownValue(*fromSet) : " gives no number for it") + "."});
      }
    }
    // Moved only here, because the lines above still read the component's set and name.
    status.component = std::move(component);
    break;
  }
  return status;
}

}  // namespace tolvik_host
