/*
 * Reads the number at the head of a value text under one strict decimal syntax. ValueTextNumber
 * cuts the text at its first line feed, trims that part and passes it to ParseDecimal, which scans
 * the whole syntax before any conversion. No state is kept between calls.
 */
#include "defprop_text.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace hostsdk::defprop {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> ParseDecimal(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point, so ".5" and "5." pass but "." does not.
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  // from_chars is locale-independent; it refuses a leading '+'.
  std::string_view body = text;
  // The scan above took one sign at most, so "+-5" never gets here.
  if (!body.empty() && body.front() == '+') body.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // A number too large for a double, such as "1e999", gives nothing.
  if (ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> ValueTextNumber(std::string_view valueText) {
  size_t lf = valueText.find('\n');
  return ParseDecimal(Trim(valueText.substr(0, lf)));
}

}  // namespace hostsdk::defprop
