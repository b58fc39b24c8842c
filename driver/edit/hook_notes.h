// Notes: what the host says after a hook call that did less than a person
// may expect. The hooks themselves say nothing when they stop early or skip a
// property; the host serves every call they make, records the calls that
// matter (hostsdk/call_record.h) and explains from what it saw: the store or
// set that was not there, the slot whose value stopped the call, the fraction
// that a set lacks, the property that a set lacks, cannot give as a number or
// in the slot's units, or that met a number already in the slot, the values
// left from an earlier component, and a molecular weight the property library
// does not know. The notes are drawn from the calls and the stream alone,
// never from the module's own lists of what it reads.
//
// For the module that the build produced, the notes explain what the hook
// did; for another module (--module), they say what its calls showed. Notes
// change nothing in the stream. Stateless functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "edit/flow_balance.h"
#include "edit/hook_run.h"
#include "edit/note.h"
#include "edit/stream_record.h"
#include "hostsdk/call_record.h"

namespace tolvik_host {

// The notes of one hook call, from its recorded host calls, its report and
// the stream's slots before and after it.
std::vector<Note> ExplainHookCall(const hostsdk::CallRecord& calls, const HookReport& report,
                                  const CallSlots& slots, const NoteContext& context);

// The note that the mass flows carry different units, with the balance in
// the total's units; none when they carry the same, or the stream has no
// total.
std::vector<Note> FlowUnitsNotes(const std::vector<SlotRecord>& slots);
// That note for a balance of flows in mixed units.
Note MixedUnitsNote(const FlowBalance& balance);

// Up to three of the components whose sets the store holds, closest to
// component first; none when the store cannot be read.
std::vector<std::string> ClosestComponents(const std::string& store, const std::string& component);

// The component that a component slot's value text names: less a final
// line feed and the white space before it, as the component hook reads it.
std::string ComponentOf(std::string valueText);

// A value text as a person reads it: "25 C" for "25\nC", "(empty)" for none.
std::string ShownValue(const std::string& valueText);

}  // namespace tolvik_host
