// A person's edit of one slot, done the way the host does it before calling
// the slot's hook: the new value text is stored with value tag 0 and the slot
// is marked user-entered (Loc=2000) in its facet blob. Works on the caller's
// stream; keeps nothing.
#pragma once

#include <optional>
#include <string>

#include "edit/hook_run.h"
#include "edit/status.h"
#include "hostsdk/stream.h"

namespace tolvik_host {

// The value text for value: with units, value + line feed + units; without,
// value and the units that current carries, if any, as the host reads them
// (hostsdk/value_text.h: "lb/h\n" stays "lb/h\n", as a hook that writes a
// number over the slot keeps it). A value that holds a line feed is already a
// whole value text and is taken as it is.
std::string EditedValueText(const std::string& current, const std::string& value,
                            const std::optional<std::string>& units);

// The refusal of an edit of a slot that the stream lacks (invalid input),
// with the closest slot names in the message.
Status MissingSlot(const hostsdk::Stream& stream, const std::string& slot);

// Edits slot in stream; a slot that the stream lacks is refused (invalid
// input), with the closest slot names in the message, and nothing changes.
// edit receives the slot before and after.
Status EditSlot(hostsdk::Stream& stream, const std::string& slot, const std::string& value,
                const std::optional<std::string>& units, SlotChange& edit);

}  // namespace tolvik_host
