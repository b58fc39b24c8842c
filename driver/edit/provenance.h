// Where each value of a stream came from, derived from the stream as it is,
// its history (history.h) and the default property store as it is now: a
// value entered by a person (when, from where, by whom: its history entry),
// computed by a hook (which, when, and from which slots), defaulted from a component's set
// ("WATER - Default", the set's SOURCE, whether the store still has that
// set), or cleared when another component was chosen (which). The entry of a
// slot is the newest one that left the slot exactly as it is now, and for a
// defaulted or cleared slot the newest run of the component's hook that
// cleared or defaulted slots, if later (it cleared and refilled them all,
// maybe with the same figures); a slot that no entry explains (edited
// before its history began, or by another program) has none. A defaulted
// slot also says which object of the set's inheritance gives the figure
// (hostsdk::FindDefPropSlot), the figure as it gives it, the conversion into
// the slot's units, and whether the store as it is now still gives the
// slot's number. Stateless; thread-compatible.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "edit/history.h"
#include "edit/status.h"
#include "edit/stream_record.h"

namespace tolvik_host {

struct SlotProvenance {
  std::string slot;
  // "entered", "computed", "defaulted", "cleared", or "" (no marker, or one
  // of no such meaning).
  std::string kind;
  std::optional<double> marker;               // the "Loc" number, when it is one
  std::optional<HistoryEntry> entry;          // the entry that left the slot as it is (its slots left out)
  std::string hook;                           // computed, defaulted, cleared: the hook that wrote it
  std::vector<std::string> from;              // computed: the slots the hook computed it from
  std::string component;                      // defaulted: the component chosen; cleared: the one chosen then
  std::string set;                            // defaulted: the component's set
  std::optional<std::string> source;          // defaulted: the set's "SOURCE", when the store has the set
  bool storeHasSet = false;                   // defaulted: the store as it is now still has the set
  // defaulted, the set in the store: the object of its inheritance that
  // gives the figure, and the figure's value text there ("25\nC"); the
  // conversion from its units into the slot's, when they differ; whether the
  // store still gives the slot's number (the figure, converted), when both
  // are numbers.
  std::string holder;
  std::string figure;
  std::optional<std::pair<std::string, std::string>> conversion;  // from, to
  std::optional<bool> storeGivesFigure;
};

// The provenance of every slot of record, in order. storePath empty: the
// store is not read (defaulted slots say nothing of it).
Status ProvenanceOf(const StreamRecord& record, const std::vector<HistoryEntry>& history,
                    const std::string& storePath, std::vector<SlotProvenance>& out);

}  // namespace tolvik_host
