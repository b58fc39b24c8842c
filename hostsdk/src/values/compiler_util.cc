#include "host/compiler_util.h"

#include <cstring>
#include <string>

#include "hostsdk/trace.h"
#include "value_text.h"

extern "C" int compiler_float_to_string(double value, char* text) {
  if (!text) return 0;
  // The shortest round-trip form is at most 24 characters, well within the
  // 256 bytes that callers provide.
  const std::string number = hostsdk::ShortestNumber(value);
  std::memcpy(text, number.c_str(), number.size() + 1);
  if (auto* trace = hostsdk::CurrentTrace()) trace->Add("compiler_float_to_string", "-> " + hostsdk::TraceQuote(text));
  return static_cast<int>(number.size());
}
