// Host object library: a slot value parsed from its value text.
//
// Value text: V, or V + line feed + U (U is everything after the first line
// feed). A number is V, blanks around it ignored, that is one complete finite
// decimal number in C-locale syntax; it has units when U is not blank (Units
// is U trimmed). Without a line feed, any other non-empty V is a text. With a
// line feed and V not a number, the slot is a list [V, U], whose units answer
// as a number's do. An empty or null text is an empty slot, not valid.
#pragma once

#include "host/dllist.h"
#include "host/zev_string.h"

enum ZEV_SLOT_TYPE { ZEV_SLOT_DEFAULT = 0 };

class CzevSlot {
 public:
  CzevSlot(const char* text = nullptr, int type = ZEV_SLOT_DEFAULT);
  CzevSlot(const CzevSlot& other) = default;
  CzevSlot& operator=(const CzevSlot& other) = default;
  ~CzevSlot();

  // Parses text anew.
  void SetValue(const char* text, int type = ZEV_SLOT_DEFAULT);
  void Clear();

  int IsValid() const;
  int IsNumber() const;
  int HasUnits() const;
  int IsText() const;
  int IsList() const;

  double Number() const;   // 0 unless IsNumber
  CzevString Units() const;
  CzevString Text() const;  // a text slot's text
  CStrList List() const;    // a list slot's two elements, else empty
  // The value text the slot was parsed from.
  const char* ValueText() const { return source_.c_str(); }

 private:
  enum class Kind { kEmpty, kNumber, kText, kList };
  Kind kind_ = Kind::kEmpty;
  double number_ = 0;
  std::string source_;
  size_t feed_ = std::string::npos;  // where V ends and U begins, if anywhere
  std::string units_;                // U trimmed
};
