// A stream's mass balance in one unit. The mass-balance hooks add the four
// mass flows as the numbers stand, whatever units the slots carry; the host
// puts the balance in the total's units (each flow converted by the units
// service) and judges it as the hooks compare: each flow that is no number or
// below 0 counts as 0, the phase sum is liquid plus vapor plus solid, and two
// flows are equal when their millionths, truncated, are. Stateless
// functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "edit/stream_record.h"

namespace tolvik_host {

struct MassFlowEntry {
  std::string slot;
  std::string value;  // the value as it stands ("8000"), empty for none
  std::string units;  // the slot's units, empty for none
  double flow = 0;    // as the hooks read it: 0 for no number or below 0
  double inTotalUnits = 0;
};

struct FlowBalance {
  std::vector<MassFlowEntry> flows;  // the mass-flow slots that the stream has: the total first
  bool hasTotal = false;
  // Not every slot carries the same units as the total; units count as the
  // same when one is the other with factor 1 and offset 0 (lb/h, lb/hr).
  bool mixedUnits = false;
  std::string units;      // the total's units
  bool converted = false;  // every phase flow was put in the total's units
  std::string problem;    // why not, when not: a sentence
  double phaseSum = 0;     // in the total's units
  double total = 0;
  double difference = 0;   // total - phase sum
  bool judged = false;     // phase flows are given: their scaled sum is not 0
  bool inBalance = false;  // judged, and the scaled sum equals the scaled total
};

FlowBalance BalanceOfFlows(const std::vector<SlotRecord>& slots);
// The mass-flow slots of a stream held in the host's lists, the first of
// each name: all that BalanceOfFlows reads of it.
std::vector<SlotRecord> MassFlowSlotsOf(const hostsdk::Stream& stream);

// Whether slot is one of the four mass-flow slots.
bool IsMassFlowSlot(const std::string& slot);

// "TOTAL MASS FLOW kg/h, LIQUID MASS FLOW kg/h, SOLID MASS FLOW t/h"
std::string FlowUnitsText(const FlowBalance& balance);
// "phase sum 10000 kg/h, total 8002 kg/h, difference -1998 kg/h"
std::string BalanceFiguresText(const FlowBalance& balance);
// A number as the balance shows it: 12 significant digits.
std::string FlowNumberText(double value);

}  // namespace tolvik_host
