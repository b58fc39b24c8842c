/*
 * Converts streams between plain records and the host's slot lists, and computes their content
 * version. Both StreamVersion overloads go through VersionOf, so a stream has one version in
 * either form. History entries store these versions, so a change to what is hashed, or in which
 * order, makes stored versions stop matching.
 */
#include "edit/stream_record.h"

#include <cstdio>
#include <string_view>

// The hash is compiled in: no library to load at start for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolvik_host {
namespace {

void HashText(XXH3_state_t* state, std::string_view text) {
  // The length goes in before the bytes, so that "ab" then "c" hashes differently from "a" then
  // "bc", and an empty text still counts.
  const uint64_t size = text.size();
  XXH3_64bits_update(state, &size, sizeof size);
  XXH3_64bits_update(state, text.data(), text.size());
}

}  // namespace

void ToHostStream(const StreamRecord& record, hostsdk::Stream& stream) {
  stream = hostsdk::Stream();
  for (const SlotRecord& slot : record.slots)
    stream.Add(slot.name.c_str(), slot.value.c_str(), slot.tag, slot.facets.c_str());
}

std::vector<SlotRecord> SlotsOf(const hostsdk::Stream& stream) {
  std::vector<SlotRecord> slots;
  const uint32_t n = stream.names.GetLength();
  slots.reserve(n);
  // The three lists run in parallel: index i is one slot in each, and the tag comes with its
  // value.
  for (uint32_t i = 0; i < n; ++i) {
    SlotRecord slot;
    slot.name = stream.names.GetTextAt(i);
    slot.value = stream.values.GetTextAt(i, &slot.tag);
    slot.facets = stream.facets.GetTextAt(i);
    slots.push_back(std::move(slot));
  }
  return slots;
}

SlotRecord RecordOf(const hostsdk::SlotView& slot) {
  return {std::string(slot.name), std::string(slot.value), slot.tag, std::string(slot.facets)};
}

StreamRecord RecordOf(const HostStream& stream) {
  StreamRecord record;
  record.stream = stream.stream;
  record.slots = SlotsOf(stream.lists);
  return record;
}

namespace {

// The version of a stream called name whose slot i at(i) gives.
template <typename SlotAt>
std::string VersionOf(std::string_view name, size_t slots, const SlotAt& at) {
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_64bits_reset(&state);
  HashText(&state, name);
  for (size_t i = 0; i < slots; ++i) {
    // at gives a reference to a record's slot or a view by value; the const reference keeps such a
    // view alive for this pass.
    const auto& slot = at(i);
    HashText(&state, slot.name);
    HashText(&state, slot.value);
    XXH3_64bits_update(&state, &slot.tag, sizeof slot.tag);
    HashText(&state, slot.facets);
  }
  const XXH64_hash_t hash = XXH3_64bits_digest(&state);
  // Sixteen digits and the closing NUL; leading zeros are kept, so versions compare as plain
  // texts.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

std::string StreamVersion(const StreamRecord& record) {
  return VersionOf(record.stream, record.slots.size(), [&](size_t i) -> const SlotRecord& { return record.slots[i]; });
}

std::string StreamVersion(const HostStream& stream) {
  return VersionOf(stream.stream, stream.lists.names.GetLength(),
                   [&](size_t i) { return hostsdk::SlotAt(stream.lists, static_cast<uint32_t>(i)); });
}

}  // namespace tolvik_host
