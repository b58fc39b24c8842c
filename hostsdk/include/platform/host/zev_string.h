// Host string class. Owns its text; copies are deep. Not thread-safe.
#pragma once

#include <cstddef>
#include <string>

class CzevString {
 public:
  CzevString() = default;
  CzevString(const char* text);  // null gives an empty string
  CzevString(const CzevString& other) = default;
  CzevString(CzevString&& other) noexcept = default;
  CzevString& operator=(const CzevString& other) = default;
  CzevString& operator=(CzevString&& other) noexcept = default;
  CzevString& operator=(const char* text);
  ~CzevString();

  const char* Text() const { return text_.c_str(); }
  size_t GetLength() const { return text_.size(); }
  // The character at index; 0 past the end.
  char operator[](size_t index) const;

  int IsEmpty() const { return text_.empty() ? 1 : 0; }
  // Non-zero when the text is empty or holds white space only.
  int IsBlank() const;
  void Empty() { text_.clear(); }

  CzevString& operator+=(const char* text);
  void MakeReverse();
  // Replaces the character at index (ignored past the end).
  void SetAt(size_t index, char c);
  // Drops leading white space.
  void TrimLeft();

 private:
  friend class CzevGUILib;  // edits a blob in place
  std::string text_;
};
