#include "edit/stream_record.h"

#include <cstdio>

// The hash is compiled in: no library to load at start for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tolvik_host {
namespace {

void HashText(XXH3_state_t* state, const std::string& text) {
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
  for (uint32_t i = 0; i < n; ++i) {
    SlotRecord slot;
    slot.name = stream.names.GetTextAt(i);
    slot.value = stream.values.GetTextAt(i, &slot.tag);
    slot.facets = stream.facets.GetTextAt(i);
    slots.push_back(std::move(slot));
  }
  return slots;
}

std::string StreamVersion(const StreamRecord& record) {
  XXH3_state_t state;
  XXH3_INITSTATE(&state);
  XXH3_64bits_reset(&state);
  HashText(&state, record.stream);
  for (const SlotRecord& slot : record.slots) {
    HashText(&state, slot.name);
    HashText(&state, slot.value);
    XXH3_64bits_update(&state, &slot.tag, sizeof slot.tag);
    HashText(&state, slot.facets);
  }
  const XXH64_hash_t hash = XXH3_64bits_digest(&state);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace tolvik_host
