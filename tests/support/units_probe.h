// units_adjust called as the module calls it, its answer as one value, and a
// conversion case for tables. Header-only helpers for the units tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/units.h"

namespace tolvik_test {

struct UnitsResult {
  int ok;
  double value;
  std::string text;  // the reason of a conversion that failed
};

inline UnitsResult Adjust(const char* from, const char* to, double value) {
  double converted = 42.0;
  char text[128];
  std::memset(text, 'x', sizeof text);
  const int ok = units_adjust(from, to, &value, &converted, text, "", "b");
  EXPECT_NE(std::memchr(text, '\0', sizeof text), nullptr) << "reason not terminated";
  return {ok, converted, std::string(text)};
}

struct UnitsCase {
  const char* from;
  const char* to;
  double value;
  double expected;
};

}  // namespace tolvik_test
