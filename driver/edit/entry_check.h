// What a person types into a slot, checked against what the slot holds
// (hostsdk/slot_kinds.h) before anything is stored, so that a wrong number
// never reaches the stream looking like a good one. Only the texts given are
// checked: units that an edit keeps from the slot are the slot's business.
//
// A quantity slot takes an empty value or a number as the host reads one
// (host/zev_slot.h: one C-locale decimal, sign and exponent allowed). A comma
// is never guessed at: the refusal names what the text would be read as,
// both readings where there are two ("1,500"). A number followed by units
// ("1500 kg/h") is refused with the number and the units given apart, which
// the front end shows in its own form. Units given must be units of the
// slot's dimension as the units service reads them; otherwise the refusal
// offers the closest spellings of that dimension's list. Text slots, and
// slots outside the table, take any text.
//
// Stateless; thread-safe (the units service may load its database on the
// first check of units that it has to parse).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "edit/status.h"
#include "hostsdk/slot_kinds.h"

namespace tolvik_host {

// A refused value that held its units: the number and the units meant.
struct MeantEntry {
  std::string value;
  std::string units;
};

// Whether value (and units, when given) may be typed into slot: ok, or a
// refusal (invalid input) whose message names the slot and the text. A value
// that holds a line feed is a whole value text (slot_edit.h): its units part
// counts as given. meant receives the entry that was meant when the value
// held its units, and is cleared otherwise.
Status CheckEntry(const std::string& slot, const std::string& value, const std::optional<std::string>& units,
                  std::optional<MeantEntry>& meant);

// A number as the host reads it from a slot's value (host/zev_slot.h), and
// as the host's number formatter writes it, as the hooks write the defaults
// (host/compiler_util.h: the shortest text that reads back to it).
bool ReadNumber(std::string_view text, double& number);
std::string FormattedNumber(double number);

// A value text's value part without the value-text blanks around it, and a
// units text without the blanks around it (the line feed counting as one),
// as the units service reads it.
std::string_view TrimmedValue(std::string_view value);
std::string_view TrimmedUnits(std::string_view units);

// Whether units are units of dimension, for slot: ok, or a refusal naming
// the slot, the units and the units service's reason, with the closest
// offered spellings.
Status CheckUnits(const std::string& slot, std::string_view units, hostsdk::Dimension dimension);

}  // namespace tolvik_host
