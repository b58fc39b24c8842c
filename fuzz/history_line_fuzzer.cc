// A line of a stream's history, which a person may have edited: any line is
// answered without a fault; one taken for an entry holds no text that a
// stream cannot hold, and written out again it reads back the same.
#include <cstdint>
#include <string>

#include "edit/history.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  tolvik_host::HistoryEntry entry;
  if (!tolvik_host::ParseHistoryLine(line, entry)) return 0;
  FUZZ_CHECK(!entry.id.empty());
  for (const tolvik_host::SlotChange& change : entry.slots)
    for (const auto* slot : {&change.before, &change.after})
      if (*slot) FUZZ_CHECK((*slot)->value.find('\0') == std::string::npos && (*slot)->facets.find('\0') == std::string::npos);
  const std::string written = tolvik_host::HistoryLine(entry);
  FUZZ_CHECK(written.find('\n') == std::string::npos);
  tolvik_host::HistoryEntry again;
  FUZZ_CHECK(tolvik_host::ParseHistoryLine(written, again));
  FUZZ_CHECK(tolvik_host::HistoryLine(again) == written);
  return 0;
}
