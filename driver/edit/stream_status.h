// A stream's standing status, as `show` and the datasheet's stream answer
// give it: its mass balance in the total's units (flow_balance.h), values
// whose units the units service does not know, defaulted slots (Loc=2006)
// whose value is not what the named component's set gives after conversion,
// and a named component that the store lacks. Each finding comes with a
// sentence for a person (lines); a stream with none has no lines. Reads the
// store and asks the units service; changes nothing. Stateless functions;
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "edit/flow_balance.h"
#include "edit/note.h"
#include "edit/stream_record.h"
#include "host/zev_object.h"

namespace tolvik_host {

struct UnknownUnits {
  std::string slot;
  std::string units;
};

struct DefaultedDiffers {
  std::string slot;
  std::string value;                   // the slot's value text
  std::optional<std::string> fromSet;  // the set's value in the slot's units, as the hook writes it; none: no number
};

struct NamedComponent {
  std::string name;  // as the component slot names it
  std::string set;   // its default property set
  bool storeReadable = true;
  bool inStore = false;
  std::vector<std::string> closest;  // when not in the store
};

struct StreamStatus {
  FlowBalance balance;
  std::vector<UnknownUnits> unknownUnits;
  std::vector<DefaultedDiffers> defaultedDiffer;
  std::optional<NamedComponent> component;  // none: the stream names no component
  std::string store;
  std::vector<Note> lines;  // one a finding, in the order above
};

// The status of record against the store at storePath.
StreamStatus StatusOf(const StreamRecord& record, const std::string& storePath);

// What the component hook would write into slot from set: the set's number
// for it (for the total mass flow, the set's phase mass flow) in the slot's
// units, in the host formatter's text, with the slot's units; none when the
// set gives no number or it cannot be converted.
std::optional<std::string> DefaultFromSet(const SlotRecord& slot, const CzevValueObject& set);
// Whether two value texts hold the same number.
bool SameNumber(const std::string& a, const std::string& b);

}  // namespace tolvik_host
