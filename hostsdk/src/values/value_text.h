// Parsing shared by slots and facets: the number part of a value text.
#pragma once

#include <string>
#include <string_view>

namespace hostsdk {

// White space as the value-text syntax counts it (a line feed is a separator,
// never a blank, in value texts).
bool IsBlankChar(char c);
std::string_view TrimBlanks(std::string_view text);

// True when text, blanks around it ignored, is one complete decimal number in
// C-locale syntax (an optional sign, no hex) within the range of a double.
// The non-finite spellings ("nan", "inf", "-inf") count only with
// allowNonFinite.
bool ParseNumber(std::string_view text, double& number, bool allowNonFinite);

// The shortest decimal text that reads back to number; "nan", "inf", "-inf"
// for numbers that are not finite.
std::string ShortestNumber(double number);

}  // namespace hostsdk
