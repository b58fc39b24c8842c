// The stream-file loader. Any text is either refused with a message or loaded
// into a record that survives the trip out to text and back, and through the
// host's three slot lists, unchanged.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "stream_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  tolvik_host::StreamRecord record;
  const tolvik_host::Status status = tolvik_host::ParseStreamText(text, "fuzz.json", record);
  if (!status.ok()) return 0;

  tolvik_host::StreamRecord again;
  FUZZ_CHECK(tolvik_host::ParseStreamText(tolvik_host::StreamToText(record), "again.json", again).ok());
  FUZZ_CHECK(again.stream == record.stream);
  FUZZ_CHECK(again.slots == record.slots);

  hostsdk::Stream stream;
  tolvik_host::ToHostStream(record, stream);
  FUZZ_CHECK(stream.names.GetLength() == record.slots.size());
  FUZZ_CHECK(tolvik_host::SlotsOf(stream) == record.slots);
  return 0;
}
