// The slot value-text parser: any text parses to exactly one form, the
// queries agree with each other, and parsing again gives the same slot.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "host/zev_slot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CzevSlot slot(text.c_str(), ZEV_SLOT_DEFAULT);

  const int forms = (slot.IsNumber() ? 1 : 0) + (slot.IsText() ? 1 : 0) + (slot.IsList() ? 1 : 0);
  FUZZ_CHECK(forms == (slot.IsValid() ? 1 : 0));
  FUZZ_CHECK(std::strcmp(slot.ValueText(), text.c_str()) == 0);
  if (slot.IsNumber()) FUZZ_CHECK(std::isfinite(slot.Number()));
  if (!slot.IsNumber()) FUZZ_CHECK(slot.Number() == 0);
  if (slot.HasUnits()) {
    FUZZ_CHECK(slot.IsNumber() || slot.IsList());
    const CzevString units = slot.Units();
    // Units are trimmed of blanks; a line feed is a separator, not a blank.
    const std::string u = units.Text();
    FUZZ_CHECK(!u.empty() && u.front() != ' ' && u.front() != '\t' && u.back() != ' ' && u.back() != '\t');
    FUZZ_CHECK(std::strchr(text.c_str(), '\n') != nullptr);
  }
  const CStrList list = slot.List();
  FUZZ_CHECK(list.GetLength() == (slot.IsList() ? 2u : 0u));
  if (slot.IsList()) {
    // Element 1 of the list form is the units text, as the units query says.
    const std::string second = list.GetTextAt(1);
    if (slot.HasUnits()) FUZZ_CHECK(second.find(slot.Units().Text()) != std::string::npos);
  }
  if (slot.IsText()) FUZZ_CHECK(std::strchr(text.c_str(), '\n') == nullptr);

  CzevSlot again(nullptr, ZEV_SLOT_DEFAULT);
  again.SetValue(text.c_str(), ZEV_SLOT_DEFAULT);
  FUZZ_CHECK(again.IsValid() == slot.IsValid() && again.IsNumber() == slot.IsNumber() &&
             again.HasUnits() == slot.HasUnits() && again.IsText() == slot.IsText() &&
             again.IsList() == slot.IsList());
  FUZZ_CHECK(std::strcmp(again.Text().Text(), slot.Text().Text()) == 0);
  FUZZ_CHECK(std::strcmp(again.Units().Text(), slot.Units().Text()) == 0);
  if (slot.IsNumber()) FUZZ_CHECK(again.Number() == slot.Number());
  CzevSlot copy = slot;
  copy.Clear();
  FUZZ_CHECK(!copy.IsValid());
  return 0;
}
