// Text helpers of the default property source and store: trimming and the
// strict decimal number syntax that value texts use. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hostsdk::defprop {

// Blanks, tabs, CR and LF removed from both ends.
std::string_view Trim(std::string_view text);

// The value of text when it is one complete finite decimal number in C-locale
// syntax ([+-]digits[.digits][e[+-]digits], ".5" and "5." included), else
// nothing. No blanks, hex, inf or nan.
std::optional<double> ParseDecimal(std::string_view text);

// The number of a value text "V" or "V\nU" when V (trimmed) is a number.
std::optional<double> ValueTextNumber(std::string_view valueText);

}  // namespace hostsdk::defprop
