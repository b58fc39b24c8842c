#include "slots/format_fixed.h"

#include <cstdio>

namespace tolvik {

std::string FormatFixed(double value) {
  // Most numbers fit the 128 characters that the hooks' buffers hold; a
  // larger magnitude (up to some 310 digits) is measured and written whole.
  char buffer[128];
  int length = std::snprintf(buffer, sizeof buffer, "%f", value);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof buffer) return std::string(buffer, static_cast<size_t>(length));
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%f", value);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace tolvik
