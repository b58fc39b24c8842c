/*
 * Applies one typed value to a slot of a stream in memory: it builds the new value text, marks the
 * facets as user-entered, writes both back and reports the slot before and after. The steps that
 * can refuse come before the facets are written, so a refusal does not leave a new marker on an
 * old value.
 */
#include "edit/slot_edit.h"

#include "edit/loc_codes.h"
#include "edit/suggest.h"
#include "host/dllist.h"
#include "hostsdk/text_quote.h"
#include "hostsdk/value_text.h"

namespace tolvik_host {

std::string EditedValueText(const std::string& current, const std::string& value,
                            const std::optional<std::string>& units) {
  if (value.find('\n') != std::string::npos) return value;
  // Units given as an empty string still add the line feed: "30" becomes "30\n", and the old units
  // are dropped.
  if (units) return value + "\n" + *units;
  const std::string_view kept = hostsdk::SplitValueText(current).units;
  return kept.empty() ? value : value + "\n" + std::string(kept);
}

Status MissingSlot(const hostsdk::Stream& stream, const std::string& slot) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < stream.names.GetLength(); ++i) names.emplace_back(hostsdk::SlotAt(stream, i).name);
  std::string message = "the stream has no slot " + hostsdk::QuoteText(slot);
  std::vector<std::string> near = ClosestNames(slot, names);
  for (size_t i = 0; i < near.size(); ++i) message += (i == 0 ? "; closest: " : ", ") + hostsdk::QuoteText(near[i]);
  return Status::InvalidInput(message);
}

Status EditSlot(hostsdk::Stream& stream, const std::string& slot, const std::string& value,
                const std::optional<std::string>& units, SlotChange& edit) {
  uint32_t index = 0;
  if (!stream.names.GetIndex(slot.c_str(), index)) return MissingSlot(stream, slot);

  const SlotRecord old = RecordOf(hostsdk::SlotAt(stream, index));
  const std::string text = EditedValueText(old.value, value, units);
  std::string blob = old.facets;
  // The marker goes into a copy, so facets that cannot be marked are refused while the stream is
  // still untouched.
  Status marked = MarkUserEntered(blob);
  if (!marked.ok()) return Status::InvalidInput("slot " + hostsdk::QuoteText(slot) + ": " + marked.message());

  if (!list2_modify_slot_value(&stream.names, &stream.values, slot.c_str(), text.c_str(), 0))
    return Status::InvalidInput("slot " + hostsdk::QuoteText(slot) +
                                ": the host list refused the new value (is the slot locked?)");
  // The facet text is stored again with the tag it had, so only the text changes.
  uint64_t facetTag = 0;
  stream.facets.GetTextAt(index, &facetTag);
  stream.facets.SetAt(index, blob.c_str(), facetTag);

  edit.index = index;
  edit.before = old;
  // Read back from the lists, so that it shows what they now hold.
  edit.after = RecordOf(hostsdk::SlotAt(stream, index));
  return Status::Ok();
}

}  // namespace tolvik_host
