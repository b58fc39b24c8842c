// The cells that a spreadsheet puts on the clipboard, as a paste takes them:
// any text is answered without a fault; a block taken has one row at least,
// no units cell that is empty, and no more rows than lines and quoted line
// feeds allow.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "edit/paste.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<tolvik_host::PastedRow> rows;
  const tolvik_host::Status s = tolvik_host::ParsePastedCells(text, rows);
  if (!s.ok()) {
    FUZZ_CHECK(s.code() == tolvik_host::StatusCode::kInvalidInput && !s.message().empty());
    return 0;
  }
  FUZZ_CHECK(!rows.empty());
  FUZZ_CHECK(rows.size() <= static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  for (const tolvik_host::PastedRow& row : rows) FUZZ_CHECK(!row.units || !row.units->empty());
  return 0;
}
