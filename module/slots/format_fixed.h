// The fixed number form in which hooks write computed numbers.
#pragma once

#include <string>

namespace tolvik {

// value as the "%f" conversion writes a double: optional minus, the integer
// digits, a point and six digits. Never cut short, however long the text.
std::string FormatFixed(double value);

}  // namespace tolvik
