// The host's value-text and facet-blob formats (README, "The host's
// contracts"; host/zev_slot.h, host/zev_facet.h) read and written in place,
// without the platform's classes and their copies: what the least-work floors
// need of a slot's value and of its "Loc" facet. Each answers exactly as the
// platform's classes answer for the same text. Pure functions; the views
// point into the texts given.
#pragma once

#include <string>
#include <string_view>

namespace tolvik_bench {

// A value text as CzevSlot reads it.
struct ValueRead {
  enum class Kind { kEmpty, kNumber, kText, kList } kind = Kind::kEmpty;
  double number = 0;       // kNumber
  std::string_view units;  // U trimmed: the units of a number or a list ("" without)
  // U as it stands, to the end of the text: a list's element 1.
  const char* rawUnits = "";

  bool IsNumber() const { return kind == Kind::kNumber; }
  bool HasUnits() const { return (kind == Kind::kNumber || kind == Kind::kList) && !units.empty(); }
};
ValueRead ReadValue(const char* text);

// The "Loc" facet of a blob as CzevGUILib and CzevFacet read it.
struct MarkerRead {
  bool present = false;  // a well-formed blob holds a "Loc" entry
  bool isNumber = false;
  bool valid = false;  // IsValid: a finite number or a text
  double number = 0;
};
MarkerRead ReadMarker(std::string_view blob);

// blob with its "Loc" entry set to entry ("Loc=2005"), the first such entry
// replaced in place or entry appended, into out; false (out unchanged) when
// the blob is malformed.
bool WriteMarker(std::string_view blob, std::string_view entry, std::string& out);

// True when text is empty or white space only, as CzevString::IsBlank.
bool IsBlankText(const char* text);

}  // namespace tolvik_bench
