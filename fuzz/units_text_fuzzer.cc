// The units service on any pair of units texts (the input split at its
// first line feed into from and to): every call answers at once with a
// value, or NaN and a terminated reason, the same answer when asked
// again (so from the cache), and never runs past the reason buffer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "host/units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::string from = input.substr(0, lf);
  const std::string to = lf == std::string::npos ? "m" : input.substr(lf + 1);
  const double value = 1.5;
  double converted[2] = {};
  char text[2][130];
  int ok[2];
  for (int i = 0; i < 2; ++i) {
    std::memset(text[i], '#', sizeof text[i]);
    ok[i] = units_adjust(from.c_str(), to.c_str(), &value, &converted[i], text[i], "", "b");
    FUZZ_CHECK(ok[i] == 0 || ok[i] == 1);
    FUZZ_CHECK(std::memchr(text[i], '\0', 128) != nullptr);
    FUZZ_CHECK(text[i][128] == '#' && text[i][129] == '#');
    if (!ok[i]) FUZZ_CHECK(std::isnan(converted[i]));
  }
  FUZZ_CHECK(ok[0] == ok[1]);
  FUZZ_CHECK(std::strcmp(text[0], text[1]) == 0);
  FUZZ_CHECK(std::memcmp(&converted[0], &converted[1], sizeof(double)) == 0);
  return 0;
}
