// The host units service's C interface: the open state and the trace, over
// UnitsService (units_service.h), which loads and converts.
#include "host/units.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "hostsdk/call_record.h"
#include "hostsdk/trace.h"
#include "units_service.h"

namespace {

// Capacity of the caller's reason buffer, terminator included.
constexpr size_t kReasonCapacity = 128;

// The marked state only: opening loads nothing, the service reads a unit
// database when a conversion first needs one, and keeps it.
std::atomic<bool> units_marked_open{false};

std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

}  // namespace

extern "C" int units_is_open(void) { return units_marked_open.load(std::memory_order_acquire) ? 1 : 0; }

extern "C" int units_open(void) {
  units_marked_open.store(true, std::memory_order_release);
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) trace->Add("units_open", "result=1");
  return 1;
}

extern "C" int units_close(void) {
  units_marked_open.store(false, std::memory_order_release);
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) trace->Add("units_close", "result=1");
  return 1;
}

extern "C" int units_adjust(const char* from, const char* to, const double* value, double* converted,
                            char* text, const char* options, const char* mode) {
  // options and mode are reserved; every call converts the same way.
  double result_value = std::numeric_limits<double>::quiet_NaN();
  std::string reason;
  bool ok = false;
  if (value == nullptr) {
    reason = "no value";
  } else {
    ok = hostsdk::UnitsService::Instance().Convert(from, to, *value, &result_value, &reason);
  }
  if (converted != nullptr) {
    *converted = result_value;
  } else if (ok) {
    ok = false;
    reason = "no place for the converted value";
  }
  if (text != nullptr) {
    const size_t length = ok ? 0 : std::min(reason.size(), kReasonCapacity - 1);
    if (length > 0) std::memcpy(text, reason.data(), length);
    text[length] = '\0';
  }

  if (hostsdk::CallRecord* record = hostsdk::CurrentCallRecord()) {
    record->Add(hostsdk::RecordedOp::kUnitsAdjust, ok ? 1 : 0, from ? from : "", to ? to : "", ok ? "" : reason,
                value ? *value : std::numeric_limits<double>::quiet_NaN(), result_value);
  }
  if (hostsdk::TraceRecorder* trace = hostsdk::CurrentTrace()) {
    trace->Add("units_adjust", "from=" + hostsdk::TraceQuote(from) + " to=" + hostsdk::TraceQuote(to) +
                                   " value=" + (value ? Number(*value) : "(null)") +
                                   " converted=" + Number(result_value) + " result=" + (ok ? "1" : "0"));
  }
  return ok ? 1 : 0;
}
