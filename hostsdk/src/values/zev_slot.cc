/*
 * Sorts a value text once, in SetValue, into empty, number, text or list, and answers later
 * queries from the stored kind_. feed_ marks the line feed that parts value from units in source_.
 * Accessors asked about another kind give 0 or an empty result.
 */
#include "host/zev_slot.h"

#include "hostsdk/value_text.h"
#include "value_text.h"

CzevSlot::CzevSlot(const char* text, int type) { SetValue(text, type); }
CzevSlot::~CzevSlot() = default;

void CzevSlot::SetValue(const char* text, int) {
  Clear();
  if (!text || !*text) return;
  source_ = text;
  const hostsdk::ValueTextParts parts = hostsdk::SplitValueText(source_);
  feed_ = parts.hasFeed ? parts.value.size() : std::string::npos;
  // The number is tried first, so "5\nmm" is a number with units mm, "abc" a text and "abc\nmm" a
  // list.
  if (hostsdk::ParseNumber(parts.value, number_)) {
    kind_ = Kind::kNumber;
  } else if (!parts.hasFeed) {
    kind_ = Kind::kText;
  } else {
    kind_ = Kind::kList;
  }
  units_.assign(parts.units);
}

void CzevSlot::Clear() {
  kind_ = Kind::kEmpty;
  number_ = 0;
  source_.clear();
  feed_ = std::string::npos;
  units_.clear();
}

int CzevSlot::IsValid() const { return kind_ != Kind::kEmpty ? 1 : 0; }
int CzevSlot::IsNumber() const { return kind_ == Kind::kNumber ? 1 : 0; }
int CzevSlot::HasUnits() const {
  return (kind_ == Kind::kNumber || kind_ == Kind::kList) && !units_.empty() ? 1 : 0;
}
int CzevSlot::IsText() const { return kind_ == Kind::kText ? 1 : 0; }
int CzevSlot::IsList() const { return kind_ == Kind::kList ? 1 : 0; }

double CzevSlot::Number() const { return kind_ == Kind::kNumber ? number_ : 0; }
CzevString CzevSlot::Units() const { return CzevString(HasUnits() ? units_.c_str() : ""); }
// A text has no line feed: the whole value text is its text.
CzevString CzevSlot::Text() const { return CzevString(kind_ == Kind::kText ? source_.c_str() : ""); }

CStrList CzevSlot::List() const {
  CStrList list;
  if (kind_ == Kind::kList) {
    list.Append(source_.substr(0, feed_).c_str());
    // The second item is everything after the feed, untrimmed, unlike units_.
    list.Append(source_.c_str() + feed_ + 1);
  }
  return list;
}
