/*
 * Wraps a std::string as a C-style text that takes a null argument as empty, reads NUL outside its
 * range and ignores writes there.
 */
#include "host/zev_string.h"

#include <algorithm>
#include <cctype>

CzevString::CzevString(const char* text) : text_(text ? text : "") {}

CzevString& CzevString::operator=(const char* text) {
  text_ = text ? text : "";
  return *this;
}

CzevString::~CzevString() = default;

char CzevString::operator[](size_t index) const { return index < text_.size() ? text_[index] : '\0'; }

// An empty text counts as blank, since all_of is true over no characters.
int CzevString::IsBlank() const {
  return std::all_of(text_.begin(), text_.end(), [](unsigned char c) { return std::isspace(c) != 0; }) ? 1 : 0;
}

CzevString& CzevString::operator+=(const char* text) {
  if (text) text_ += text;
  return *this;
}

void CzevString::MakeReverse() { std::reverse(text_.begin(), text_.end()); }

void CzevString::SetAt(size_t index, char c) {
  if (index < text_.size()) text_[index] = c;
}

// A text of white space alone ends up empty.
void CzevString::TrimLeft() {
  size_t i = 0;
  while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i]))) ++i;
  text_.erase(0, i);
}
