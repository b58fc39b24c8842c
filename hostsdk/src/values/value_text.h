// The SDK's text primitives: trimming and the decimal number of value texts,
// facets and store sources, each reader with its own syntax options. Pure
// functions.
#pragma once

#include <string>
#include <string_view>

namespace hostsdk {

// White space as the value-text syntax counts it: a line feed is a
// separator there, never a blank.
inline constexpr std::string_view kValueTextBlanks = " \t\r\v\f";
// All C-locale white space, line feed included.
inline constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

// text without the characters of blanks at either end.
std::string_view Trim(std::string_view text, std::string_view blanks = kValueTextBlanks);

// What a reader takes as a number beyond the common core: one complete
// decimal number in C-locale syntax (an optional sign, "+" included, digits
// with an optional point, ".5" and "5." included, an optional exponent; no
// hex) within the range of a double.
struct NumberSyntax {
  bool allowNonFinite = false;  // "nan", "inf", "-inf" (and "infinity") count too
  bool trimBlanks = true;       // value-text blanks around the number are ignored
};

// True, with number set, when text is a number in that syntax.
bool ParseNumber(std::string_view text, double& number, NumberSyntax syntax = {});

// The shortest decimal text that reads back to number; "nan", "inf", "-inf"
// for numbers that are not finite.
std::string ShortestNumber(double number);

}  // namespace hostsdk
