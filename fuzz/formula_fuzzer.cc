// The property library's formula reader: any text gives NaN or a positive
// finite weight, and a composition of a formula with itself weighs what the
// formula weighs.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "hostsdk/components.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('\0') != std::string::npos) return 0;  // the reader takes a C string
  const double weight = hostsdk::FormulaWeight(text.c_str());
  FUZZ_CHECK(std::isnan(weight) || (std::isfinite(weight) && weight > 0));
  if (std::isfinite(weight) && text.find('+') == std::string::npos) {
    const std::string halves = "0.5 " + text + " + 0.5 " + text;
    const double mixed = hostsdk::FormulaWeight(halves.c_str());
    FUZZ_CHECK(std::fabs(mixed - weight) <= 1e-9 * weight);
  }
  return 0;
}
