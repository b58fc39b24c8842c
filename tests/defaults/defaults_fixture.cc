/*
 * Gives the PFCUpdate tests their store, their stream and the means to compare results. SetUp
 * points the install directory at the test's own dir_, BuildStore writes a store there from source
 * text, and Run hands the lists of stream_ to the module, which changes them in place. The store
 * and the stream must therefore be ready before Run. The free functions turn a stream or a
 * recorded trace into plain values that a test can compare.
 */
#include "defaults_fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <ostream>

#include "host/zev_slot.h"
#include "hostsdk/defprop.h"
#include "hostsdk/fault_injection.h"
#include "hostsdk/install_settings.h"
#include "tolvik/store_conventions.h"

namespace tolvik_test {

// One set per phase, told apart by the fractions: both 0 is liquid, VAPOR FRACTION 1 is vapor,
// SOLID FRACTION 1 is solid. Each set also carries figures of another phase, such as the vapor
// density under WATER.
const char* const kPhaseStore = R"(
[WATER - Default]
VAPOR FRACTION = 0
SOLID FRACTION = 0
TEMPERATURE = 25 C
PRESSURE = 101.325 kPa
LIQUID MASS DENSITY = 1000 kg/m3
LIQUID MASS FLOW = 3600 kg/h
LIQUID CONDUCTIVITY = 0.6 W/(m*K)
LIQUID VISCOSITY = 1 cP
LIQUID SPECIFIC HEAT CAPACITY = 4.18 kJ/(kg*K)
SURFACE TENSION = 72 mN/m
VAPOR MASS DENSITY = 0.6 kg/m3
SOLID MASS DENSITY = 917 kg/m3

[METHANE - Default]
VAPOR FRACTION = 1
SOLID FRACTION = 0
TEMPERATURE = 15 C
PRESSURE = 200 kPa
VAPOR MASS DENSITY = 1.3 kg/m3
VAPOR MASS FLOW = 1 kg/s
VAPOR CONDUCTIVITY = 0.034 W/(m*K)
VAPOR VISCOSITY = 0.011 cP
VAPOR SPECIFIC HEAT CAPACITY = 2.2 kJ/(kg*K)
LIQUID VISCOSITY = 0.1 cP

[SODIUM CHLORIDE - Default]
VAPOR FRACTION = 0
SOLID FRACTION = 1
TEMPERATURE = 20 C
PRESSURE = 100 kPa
SOLID MASS FLOW = 10 kg/s
SOLID MASS DENSITY = 2165 kg/m3
LIQUID MASS DENSITY = 1500 kg/m3
)";

// PrintToString escapes the line break between number and units, so a slot prints on one line.
void PrintTo(const SlotState& slot, std::ostream* os) {
  *os << "{" << ::testing::PrintToString(slot.name) << ", " << ::testing::PrintToString(slot.value) << ", tag "
      << slot.tag << ", " << ::testing::PrintToString(slot.facets) << "}";
}

// Reads by position, not by name, so slots with duplicate or empty names each keep their own
// entry. The tag comes from the value list alone.
std::vector<SlotState> Snapshot(const hostsdk::Stream& stream) {
  std::vector<SlotState> slots;
  for (uint32_t i = 0; i < stream.names.GetLength(); ++i) {
    uint64_t tag = 0;
    std::string value = stream.values.GetTextAt(i, &tag);
    slots.push_back({stream.names.GetTextAt(i), value, tag, stream.facets.GetTextAt(i)});
  }
  return slots;
}

// NaN stands for a value that is no number; it makes EXPECT_NEAR fail, where a 0 could pass
// unnoticed.
double NumberOf(const hostsdk::Stream& stream, const char* name) {
  const CzevSlot slot(stream.Value(name).c_str(), ZEV_SLOT_DEFAULT);
  return slot.IsNumber() ? slot.Number() : std::numeric_limits<double>::quiet_NaN();
}

std::string UnitsOf(const hostsdk::Stream& stream, const char* name) {
  const CzevSlot slot(stream.Value(name).c_str(), ZEV_SLOT_DEFAULT);
  return slot.HasUnits() ? slot.Units().Text() : "";
}

std::vector<std::string> DetailsOf(const hostsdk::TraceRecorder& trace, const std::string& op) {
  std::vector<std::string> details;
  for (const auto& event : trace.Events()) {
    if (event.op == op) details.push_back(event.detail);
  }
  return details;
}

std::vector<std::string> AddedSlots(const hostsdk::TraceRecorder& trace) {
  std::vector<std::string> names;
  for (const std::string& detail : DetailsOf(trace, "list2_add_slot_value")) {
    // The detail starts with the quoted slot name.
    const size_t end = detail.find('"', 1);
    // For a detail starting with "TEMPERATURE", the closing quote is at 12, so 11 characters are
    // taken from position 1.
    names.push_back(detail.substr(1, end - 1));
  }
  return names;
}

// Returns the position of the first match, so two results can be compared to check the order of
// events.
int FindEvent(const hostsdk::TraceRecorder& trace, const std::string& op, const std::string& part) {
  const auto& events = trace.Events();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].op == op && events[i].detail.find(part) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

void DefaultsTest::SetUp() {
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, dir_.c_str());
  hostsdk::ClearFaults();
}

// Clears faults again, so one that a test injected but did not use up cannot reach the next test.
void DefaultsTest::TearDown() {
  hostsdk::ClearFaults();
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, nullptr);
}

void DefaultsTest::BuildStore(const std::string& source) {
  const hostsdk::Status status =
      hostsdk::BuildDefPropStoreFromText(source, dir_ + "/" + tolvik::kDefPropFileName);
  // A failed ASSERT_TRUE leaves only this function; the calling test runs on.
  ASSERT_TRUE(status.ok()) << status.message();
}

int DefaultsTest::Run(const char* slotName) {
  return module_.PFCUpdate(&stream_.names, &stream_.values, &stream_.facets, slotName, &core_);
}

int DefaultsTest::RunTraced(hostsdk::TraceRecorder& trace) {
  // Recording ends with this scope, after Run has returned.
  hostsdk::ScopedTrace scope(&trace);
  return Run();
}

void DefaultsTest::Set(const char* name, const char* value, const char* blob, uint64_t tag) {
  const uint32_t index = IndexOf(name);
  stream_.values.SetAt(index, value, tag);
  stream_.facets.SetAt(index, blob, 0);
}

// An unknown name fails the test without stopping it, because ASSERT macros cannot be used in a
// function that returns a value. Set then still writes, at index 0 unless GetIndex changed it.
uint32_t DefaultsTest::IndexOf(const char* name) const {
  uint32_t index = 0;
  EXPECT_TRUE(stream_.names.GetIndex(name, index)) << name;
  return index;
}

// Slots of all three phases, empty but for their units, so a test sees which ones get filled. Many
// units differ from those of kPhaseStore: 25 C for WATER has to arrive as 77 F.
hostsdk::Stream DefaultsTest::FullStream(const char* component) {
  hostsdk::Stream s;
  s.Add("PRIMARY FLUID COMPONENT", component);
  s.Add("TEMPERATURE", "\nF");
  s.Add("PRESSURE", "\npsig");
  s.Add("TOTAL MASS FLOW", "\nlb/h");
  s.Add("LIQUID MASS FLOW", "\nlb/h");
  s.Add("VAPOR MASS FLOW", "\nlb/h");
  s.Add("SOLID MASS FLOW", "\nlb/h");
  s.Add("MOLECULAR WEIGHT", "\ng/mol");
  s.Add("SOLID MASS DENSITY", "\nlb/ft3");
  s.Add("LIQUID MASS DENSITY", "\nlb/ft3");
  s.Add("VAPOR MASS DENSITY", "\nlb/ft3");
  s.Add("LIQUID CONDUCTIVITY", "\nW/(m*K)");
  s.Add("LIQUID VISCOSITY", "\ncP");
  s.Add("LIQUID SPECIFIC HEAT CAPACITY", "\nBtu/(lb*F)");
  s.Add("SURFACE TENSION", "\nmN/m");
  s.Add("VAPOR CONDUCTIVITY", "\nW/(m*K)");
  s.Add("VAPOR VISCOSITY", "\ncP");
  s.Add("VAPOR SPECIFIC HEAT CAPACITY", "\nkJ/(kg*K)");
  return s;
}

}  // namespace tolvik_test
