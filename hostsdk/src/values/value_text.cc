#include "value_text.h"

#include <charconv>
#include <cmath>

#include "hostsdk/value_text.h"

namespace hostsdk {

std::string_view Trim(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

ValueTextParts SplitValueText(std::string_view text) {
  const size_t feed = text.find('\n');
  if (feed == std::string_view::npos) return {text, {}, false};
  return {text.substr(0, feed), Trim(text.substr(feed + 1)), true};
}

bool ParseNumber(std::string_view text, double& number, NumberSyntax syntax) {
  if (syntax.trimBlanks) text = Trim(text);
  if (text.empty()) return false;
  // from_chars takes no leading '+'; C-locale syntax does.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  }
  double value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (ptr != end) return false;
  // A decimal beyond the range of a double is no number at all: from_chars
  // leaves no value for it, and neither 0 nor an infinity is what it says.
  if (ec != std::errc()) return false;
  if (!syntax.allowNonFinite && !std::isfinite(value)) return false;
  number = value;
  return true;
}

std::string ShortestNumber(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return ec == std::errc() ? std::string(buffer, ptr) : std::string();
}

}  // namespace hostsdk
