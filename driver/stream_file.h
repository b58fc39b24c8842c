// The host's stored form of a stream: a JSON file holding the stream's name
// and its slots in order, each with its exact value text, its unsigned 64-bit
// value tag and its exact facet blob:
//
//   { "stream": "S-101",
//     "slots": [ {"name": "TEMPERATURE", "value": "25\nC", "tag": 0,
//                 "facets": "Loc=2006"} ] }
//
// Loading checks every field and refuses the whole file on the first fault,
// naming the file and the slot. Saving writes a uniquely named temporary file
// beside the target, syncs it and renames it into place, so a failed save
// leaves the old file as it was. Records are plain values; the functions keep
// no state and may be called from any thread on distinct files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsdk/stream.h"
#include "status.h"

namespace tolvik_host {

struct SlotRecord {
  std::string name;
  std::string value;
  uint64_t tag = 0;
  std::string facets;

  bool operator==(const SlotRecord&) const = default;
};

struct StreamRecord {
  std::string stream;
  std::vector<SlotRecord> slots;
};

// Parses the text of a stream file; path only names the file in messages.
Status ParseStreamText(const std::string& text, const std::string& path, StreamRecord& out);
Status LoadStreamFile(const std::string& path, StreamRecord& out);

// The file's text: pretty-printed JSON ending in a line feed.
std::string StreamToText(const StreamRecord& record);
Status SaveStreamFile(const std::string& path, const StreamRecord& record);

// Conversions between the stored form and the host's three slot lists.
void ToHostStream(const StreamRecord& record, hostsdk::Stream& stream);
std::vector<SlotRecord> SlotsOf(const hostsdk::Stream& stream);

}  // namespace tolvik_host
