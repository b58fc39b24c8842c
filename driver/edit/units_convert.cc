#include "edit/units_convert.h"

#include "edit/entry_check.h"
#include "edit/slot_edit.h"
#include "host/dllist.h"
#include "host/units.h"
#include "hostsdk/slot_kinds.h"
#include "hostsdk/text_quote.h"
#include "hostsdk/value_text.h"

namespace tolvik_host {
namespace {

using hostsdk::QuoteText;

// The value text of old in units, or the refusal naming its slot.
Status ConvertedText(const SlotRecord& old, const std::string& units, std::string& text) {
  const hostsdk::ValueTextParts parts = hostsdk::SplitValueText(old.value);
  const std::string from(TrimmedUnits(parts.units));
  const std::string_view typed = TrimmedValue(parts.value);
  double number = 0;
  if (typed.empty()) {
    text = std::string(parts.value) + "\n" + units;  // no number: the units only
    return Status::Ok();
  }
  const auto slot = [&old] { return "slot " + QuoteText(old.name); };
  if (!ReadNumber(typed, number))
    return Status::InvalidInput(slot() + " holds " + QuoteText(typed) + ", which is not a number; nothing was converted");
  if (from.empty())
    return Status::InvalidInput(slot() + " holds the number " + QuoteText(typed) +
                                " without units, so there are none to convert from (give them with set); nothing "
                                "was converted");
  double converted = 0;
  char reason[128] = "";
  if (!units_adjust(from.c_str(), units.c_str(), &number, &converted, reason, "", "b"))
    return Status::InvalidInput(slot() + " holds " + QuoteText(std::string(typed) + " " + from) +
                                ", which the units service cannot convert into " + QuoteText(units) + " (" + reason +
                                "); nothing was converted");
  text = FormattedNumber(converted) + "\n" + units;
  return Status::Ok();
}

}  // namespace

Status ConvertUnits(hostsdk::Stream& stream, const std::string& slot, const std::string& units,
                    std::vector<SlotChange>& converted) {
  converted.clear();
  uint32_t index = 0;
  if (!stream.names.GetIndex(slot.c_str(), index)) return MissingSlot(stream, slot);
  const std::optional<hostsdk::Dimension> dimension = hostsdk::SlotDimension(slot);
  if (!dimension)
    return Status::InvalidInput("slot " + QuoteText(slot) + " holds text, not a quantity: it has no units to convert");
  Status s = CheckUnits(slot, units, *dimension);
  if (!s.ok()) return s;
  const std::string target(TrimmedUnits(units));

  // The slots that convert together, each with its new value text; none is
  // written before all of them have one.
  struct Write {
    SlotRecord old;
    std::string text;
  };
  std::vector<Write> writes;
  const uint32_t slots = stream.names.GetLength();
  for (uint32_t i = 0; i < slots; ++i) {
    const hostsdk::SlotView held = hostsdk::SlotAt(stream, i);
    const bool together = *dimension == hostsdk::Dimension::kMassFlow
                              ? hostsdk::SlotDimension(held.name) == hostsdk::Dimension::kMassFlow
                              : i == index;
    if (!together || TrimmedUnits(hostsdk::SplitValueText(held.value).units) == target) continue;
    Write write{RecordOf(held), {}};
    if (!(s = ConvertedText(write.old, target, write.text)).ok()) return s;
    writes.push_back(std::move(write));
  }

  // The slots written are recorded as the lists change them: the comparison
  // reads those alone.
  hostsdk::SlotChanges changed(stream);
  const hostsdk::ScopedSlotChanges recording(&changed);
  for (size_t w = 0; w < writes.size(); ++w) {
    const SlotRecord& old = writes[w].old;
    if (list2_modify_slot_value(&stream.names, &stream.values, old.name.c_str(), writes[w].text.c_str(), old.tag))
      continue;
    // A slot that refuses the write (a lock): the ones written take their
    // texts back, which they accepted a moment ago.
    for (size_t back = 0; back < w; ++back) {
      const SlotRecord& undone = writes[back].old;
      (void)list2_modify_slot_value(&stream.names, &stream.values, undone.name.c_str(), undone.value.c_str(),
                                    undone.tag);
    }
    return Status::InvalidInput("slot " + QuoteText(old.name) +
                                ": the host list refused the new value (is the slot locked?); nothing was converted");
  }
  converted = CallSlots(stream, changed).Changes();
  return Status::Ok();
}

}  // namespace tolvik_host
