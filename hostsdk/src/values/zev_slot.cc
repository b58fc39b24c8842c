#include "host/zev_slot.h"

#include "value_text.h"

CzevSlot::CzevSlot(const char* text, int type) { SetValue(text, type); }
CzevSlot::~CzevSlot() = default;

void CzevSlot::SetValue(const char* text, int) {
  Clear();
  if (!text || !*text) return;
  source_ = text;
  const size_t feed = source_.find('\n');
  const std::string_view value = std::string_view(source_).substr(0, feed);
  const std::string_view units =
      feed == std::string::npos ? std::string_view() : std::string_view(source_).substr(feed + 1);
  if (hostsdk::ParseNumber(value, number_)) {
    kind_ = Kind::kNumber;
  } else if (feed == std::string::npos) {
    kind_ = Kind::kText;
  } else {
    kind_ = Kind::kList;
  }
  first_.assign(value);
  second_.assign(units);
  units_.assign(hostsdk::Trim(units));
}

void CzevSlot::Clear() {
  kind_ = Kind::kEmpty;
  number_ = 0;
  source_.clear();
  first_.clear();
  second_.clear();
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
CzevString CzevSlot::Text() const { return CzevString(kind_ == Kind::kText ? first_.c_str() : ""); }

CStrList CzevSlot::List() const {
  CStrList list;
  if (kind_ == Kind::kList) {
    list.Append(first_.c_str());
    list.Append(second_.c_str());
  }
  return list;
}
