// What a person types into a quantity slot, checked before it is stored: any
// value text is answered without a fault; one that is taken is empty or a
// number as the host reads it; one refused for the units it holds gives back
// a number and units that the check then takes apart. The value part only
// (up to a line feed): units go to the units service, which has its own
// target.
#include <cstdint>
#include <string>

#include "edit/entry_check.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string value(reinterpret_cast<const char*>(data), size);
  value = value.substr(0, value.find_first_of(std::string("\n\0", 2)));  // the edit path refuses NUL first
  std::optional<tolvik_host::MeantEntry> meant;
  const tolvik_host::Status s = tolvik_host::CheckEntry("VAPOR MASS FLOW", value, std::nullopt, meant);
  double number = 0;
  const std::string_view trimmed = tolvik_host::TrimmedValue(value);
  FUZZ_CHECK(s.ok() == (trimmed.empty() || tolvik_host::ReadNumber(trimmed, number)));
  if (!s.ok()) FUZZ_CHECK(s.code() == tolvik_host::StatusCode::kInvalidInput && !s.message().empty());
  if (meant) {
    FUZZ_CHECK(!s.ok());
    FUZZ_CHECK(tolvik_host::ReadNumber(meant->value, number) && !meant->units.empty());
    std::optional<tolvik_host::MeantEntry> again;
    FUZZ_CHECK(tolvik_host::CheckEntry("VAPOR MASS FLOW", meant->value, std::nullopt, again).ok() && !again);
  }
  // A text slot takes anything.
  FUZZ_CHECK(tolvik_host::CheckEntry("DESCRIPTION", value, std::nullopt, meant).ok() && !meant);
  return 0;
}
