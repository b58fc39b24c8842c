// The identifiers of a units text, cut as udunits2's scanner cuts them: a
// letter ("_", an ASCII letter or any byte of a multi-byte character), then
// letters and digits, ending in a letter, so that "m2" is "m" squared and
// "H2O" one name; numbers ("1e-6", "2.5") are skipped whole, and "%", "'"
// and '"' are identifiers of their own. Shared by the units service, which
// uses the reduced unit database only for texts all of whose identifiers it
// knows, and the build's reduction, which decides which identifiers those
// are. Where this cut differed from udunits2's, a text would merely go to the
// full database. Pure functions.
#pragma once

#include <string_view>

namespace hostsdk {

constexpr bool IsIdentifierLetter(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Calls visit(identifier) for each identifier of text, in order, until visit
// returns false; returns false when it did.
template <typename Visit>
bool ForEachIdentifier(std::string_view text, Visit&& visit) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsDigit(c) || (c == '.' && i + 1 < text.size() && IsDigit(text[i + 1]))) {
      while (i < text.size() && (IsDigit(text[i]) || text[i] == '.')) ++i;
      // An exponent belongs to the number: "1e-6", "2E3".
      if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
          i = j;
          while (i < text.size() && IsDigit(text[i])) ++i;
        }
      }
    } else if (c == '%' || c == '\'' || c == '"') {
      if (!visit(text.substr(i, 1))) return false;
      ++i;
    } else if (IsIdentifierLetter(c)) {
      const size_t begin = i;
      size_t lastLetter = i;
      while (i < text.size() && (IsIdentifierLetter(text[i]) || IsDigit(text[i]))) {
        if (IsIdentifierLetter(text[i])) lastLetter = i;
        ++i;
      }
      // Trailing digits are an exponent ("cm3"); the scan resumes there.
      i = lastLetter + 1;
      if (!visit(text.substr(begin, i - begin))) return false;
    } else {
      ++i;
    }
  }
  return true;
}

}  // namespace hostsdk
