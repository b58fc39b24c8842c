/*
 * Judges whether the phase mass flows of a stream add up to its total. MassFlowSlotsOf picks the
 * flow slots out of a stream, and BalanceOfFlows reads their numbers, converts each phase flow
 * into the total's units and compares the sum with the total. FlowUnitsText and BalanceFiguresText
 * then turn the resulting FlowBalance into text for messages. Slot names and their order come from
 * the hook table through MassFlowSlots, and no state is kept between calls.
 */
#include "edit/flow_balance.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "edit/hook_module.h"
#include "host/units.h"
#include "host/zev_slot.h"
#include "hostsdk/value_text.h"

namespace tolvik_host {
namespace {

constexpr double kScale = 1000000.0;
constexpr double kScaledLimit = 9223372036854775808.0;  // 2^63

// The slots of the mass-balance hooks, the total first, then the phase flows
// in the order the hooks add them.
std::vector<std::string> MassFlowSlots() {
  std::vector<std::string> slots;
  for (const char* hook : {"TotMassFlowUpdate", "LiqMassFlowUpdate", "VapMassFlowUpdate", "SolMassFlowUpdate"})
    slots.push_back(HookNamed(hook)->slot);
  return slots;
}

// Two flows are equal when their millionths, truncated toward zero, are;
// flows beyond the 64-bit range of millionths only when they are the same.
bool SameScaledFlow(double a, double b) {
  const double scaledA = a * kScale;
  const double scaledB = b * kScale;
  // The limit is strict because casting a double of 2^63 or more to int64_t is undefined; NaN
  // fails the test too and ends as unequal. By truncation 0.0000011 and 0.0000019 are equal (both
  // 1), while 0.9999995 and 1 are not (999999 and 1000000).
  if (std::fabs(scaledA) < kScaledLimit && std::fabs(scaledB) < kScaledLimit)
    return static_cast<int64_t>(scaledA) == static_cast<int64_t>(scaledB);
  return a == b;
}

bool Convert(const std::string& from, const std::string& to, double value, double& converted, std::string& reason) {
  char text[128] = {};
  converted = 0;
  const int ok = units_adjust(from.c_str(), to.c_str(), &value, &converted, text, "", "b");
  reason = text;
  // A result that is not finite counts as a failure even when the units service accepts the units,
  // so reason can be empty on failure.
  return ok != 0 && std::isfinite(converted);
}

// The same units: the same text, or one that converts into the other with
// factor 1 and offset 0.
bool SameUnits(const std::string& a, const std::string& b) {
  if (a == b) return true;
  if (a.empty() || b.empty()) return false;
  double zero = 0, one = 0;
  std::string reason;
  // Converting 0 exposes an offset and converting 1 a factor: Celsius to kelvin has factor 1 but
  // turns 0 into 273.15, so the two differ.
  return Convert(a, b, 0, zero, reason) && Convert(a, b, 1, one, reason) && zero == 0 && one == 1;
}

}  // namespace

bool IsMassFlowSlot(const std::string& slot) {
  for (const std::string& s : MassFlowSlots())
    if (s == slot) return true;
  return false;
}

std::string FlowNumberText(double value) {
  char text[64];
  // Twelve significant digits hide binary rounding, so 0.1 + 0.2 shows as 0.3; the text may not
  // read back to the same double.
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

std::vector<SlotRecord> MassFlowSlotsOf(const hostsdk::Stream& stream) {
  std::vector<SlotRecord> slots;
  for (const std::string& name : MassFlowSlots()) {
    uint32_t index = 0;
    // A slot the stream lacks is skipped, so the result may be shorter than the list of names.
    if (hostsdk::FindSlotIndex(stream, name, index)) slots.push_back(RecordOf(hostsdk::SlotAt(stream, index)));
  }
  return slots;
}

FlowBalance BalanceOfFlows(const std::vector<SlotRecord>& slots) {
  FlowBalance balance;
  // Looping over the names outside and the records inside puts the total first whatever the order
  // of slots; of records with the same name, the first counts.
  for (const std::string& name : MassFlowSlots()) {
    for (const SlotRecord& slot : slots) {
      if (slot.name != name) continue;
      MassFlowEntry entry;
      entry.slot = name;
      const hostsdk::ValueTextParts parts = hostsdk::SplitValueText(slot.value);
      entry.value = std::string(parts.value);
      entry.units = std::string(parts.units);
      const CzevSlot read(slot.value.c_str(), ZEV_SLOT_DEFAULT);
      // Empty, invalid, non-numeric and negative values all count as a flow of 0.
      entry.flow = read.IsValid() && read.IsNumber() && read.Number() > 0 ? read.Number() : 0;
      if (name == MassFlowSlots()[0]) balance.hasTotal = true;
      balance.flows.push_back(std::move(entry));
      break;
    }
  }
  // Without a total there are no units to convert into; the flows read so far are returned,
  // unjudged. Past this point flows[0] is the total.
  if (!balance.hasTotal) return balance;
  const MassFlowEntry& total = balance.flows[0];
  balance.units = total.units;
  balance.total = total.flow;
  balance.converted = true;
  double sum = 0;
  for (size_t i = 0; i < balance.flows.size(); ++i) {
    MassFlowEntry& flow = balance.flows[i];
    if (!SameUnits(flow.units, total.units)) balance.mixedUnits = true;
    if (i == 0) {
      flow.inTotalUnits = flow.flow;
      continue;
    }
    std::string reason;
    // A zero flow needs no conversion, so blank or unknown units on an unused phase do not spoil
    // the balance, though they still set mixedUnits.
    if (flow.flow == 0) {
      flow.inTotalUnits = 0;
    } else if (!Convert(flow.units, total.units, flow.flow, flow.inTotalUnits, reason)) {
      // Only the first failure is described; the loop goes on so that mixedUnits covers the
      // remaining flows.
      if (balance.converted) {
        balance.problem = flow.slot + " " + FlowNumberText(flow.flow) + " " + flow.units +
                          " cannot be put in the total's units " +
                          (total.units.empty() ? std::string("(it has none)") : "\"" + total.units + "\"") +
                          (reason.empty() ? "" : ": " + reason);
      }
      balance.converted = false;
    }
    sum += flow.inTotalUnits;
  }
  balance.phaseSum = sum;
  // Positive when the phases fall short: total 1500 and sum 1400 give 100.
  balance.difference = balance.total - sum;
  // A failed conversion makes the sum meaningless, and phases summing to zero give nothing to
  // compare, so inBalance being false means an imbalance only when judged is true.
  balance.judged = balance.converted && !SameScaledFlow(sum, 0);
  balance.inBalance = balance.judged && SameScaledFlow(sum, balance.total);
  return balance;
}

std::string FlowUnitsText(const FlowBalance& balance) {
  std::string text;
  for (const MassFlowEntry& flow : balance.flows)
    text += (text.empty() ? "" : ", ") + flow.slot + " " + (flow.units.empty() ? "(no units)" : flow.units);
  return text;
}

std::string BalanceFiguresText(const FlowBalance& balance) {
  const std::string units = balance.units.empty() ? "" : " " + balance.units;
  return "phase sum " + FlowNumberText(balance.phaseSum) + units + ", total " + FlowNumberText(balance.total) + units +
         ", difference " + FlowNumberText(balance.difference) + units;
}

}  // namespace tolvik_host
