// Shared set-up for the primary fluid component tests: a default property
// store built from source text in a fresh temporary directory, the registry
// pointed at it, a stream to hand to PFCUpdate, and readers for the result.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/report_core.h"
#include "hostsdk/stream.h"
#include "hostsdk/trace.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"

namespace tolvik_test {

// One slot as the three lists hold it.
struct SlotState {
  std::string name;
  std::string value;
  uint64_t tag;
  std::string facets;
  bool operator==(const SlotState&) const = default;
};
void PrintTo(const SlotState& slot, std::ostream* os);

// Every slot of the stream in list order, for "unchanged" checks.
std::vector<SlotState> Snapshot(const hostsdk::Stream& stream);

// The number that the slot called name holds (NaN when it holds none) and
// its units text.
double NumberOf(const hostsdk::Stream& stream, const char* name);
std::string UnitsOf(const hostsdk::Stream& stream, const char* name);

// The trace events of one op, in order, as their details.
std::vector<std::string> DetailsOf(const hostsdk::TraceRecorder& trace, const std::string& op);
// The slot names written by list2_add_slot_value, in order.
std::vector<std::string> AddedSlots(const hostsdk::TraceRecorder& trace);
// Index of the first event whose op is op and whose detail contains part; -1
// when there is none.
int FindEvent(const hostsdk::TraceRecorder& trace, const std::string& op, const std::string& part = "");

class DefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Builds <dir>/DefProp from source and points "SystemCacheDir" at dir.
  void BuildStore(const std::string& source);
  // PFCUpdate on stream_ with the component slot and the report core.
  int Run(const char* slotName = "PRIMARY FLUID COMPONENT");
  int RunTraced(hostsdk::TraceRecorder& trace);

  // A stream with the component and every slot that the phase cases write,
  // each carrying units and no marker.
  static hostsdk::Stream FullStream(const char* component);
  // Replaces the value, tag and facet blob of the stream's slot called name.
  void Set(const char* name, const char* value, const char* blob = "", uint64_t tag = 0);
  // The position of the slot called name in the stream.
  uint32_t IndexOf(const char* name) const;

  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
  hostsdk::Stream stream_;
  CGReportCore core_{42};
  const Module& module_ = LoadModule();
};

// A store source with the three phase archetypes used across the tests:
// "WATER" (liquid), "METHANE" (vapor) and "SODIUM CHLORIDE" (solid).
extern const char* const kPhaseStore;

}  // namespace tolvik_test
