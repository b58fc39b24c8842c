// A stream in the host's stored form, as plain values: the stream's name and
// its slots in order, each with its exact value text, its unsigned 64-bit
// value tag and its exact facet blob; its conversions to and from the host's
// three slot lists; and its content version. An edit holds its stream in the
// host's lists alone (HostStream), read into them from the file and saved
// from them. Plain values and stateless functions; thread-compatible.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsdk/stream.h"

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

// A stream as an edit holds it: its name and the host's three slot lists.
struct HostStream {
  std::string stream;
  hostsdk::Stream lists;
};

// Conversions between the stored form and the host's three slot lists.
void ToHostStream(const StreamRecord& record, hostsdk::Stream& stream);
std::vector<SlotRecord> SlotsOf(const hostsdk::Stream& stream);
// One slot of the host's lists as a plain value.
SlotRecord RecordOf(const hostsdk::SlotView& slot);

// The content version of a stream: a hash (XXH3) of its name and every
// slot's name, value text, tag and facet blob, as 16 hexadecimal digits. Two
// streams with one version hold the same texts; a file changed since it was
// read is told by its content, not by time stamps.
std::string StreamVersion(const StreamRecord& record);
std::string StreamVersion(const HostStream& stream);
// The stream as plain values.
StreamRecord RecordOf(const HostStream& stream);

}  // namespace tolvik_host
