// One property's way from the default property set into its stream slot, as
// PFCUpdate drives it: the slot's units, the conversion, the units service's
// state, and the marker.
#include <cctype>
#include <string>
#include <vector>

#include "defaults_fixture.h"
#include "host/units.h"
#include "hostsdk/fault_injection.h"

namespace tolvik_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A liquid set with one property besides its fractions.
std::string LiquidSet(const std::string& property) {
  return "[WATER - Default]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\n" + property + "\n";
}

// A stream with the component and the one slot under test; no temperature,
// pressure or molecular weight slot, so nothing else is written.
hostsdk::Stream OneSlotStream(const char* name, const char* value, const char* blob = "") {
  hostsdk::Stream s;
  s.Add("PRIMARY FLUID COMPONENT", "WATER");
  s.Add(name, value, 9, blob);
  return s;
}

struct TargetRow {
  const char* what;
  const char* slotValue;
  const char* slotBlob;
  const char* defaultValue;  // as the set's source gives it
  bool written;
  double number;            // when written
  const char* valueUnits;   // when written
  bool converted;           // units_adjust called
};

void PrintTo(const TargetRow& row, std::ostream* out) { *out << row.what; }

class TargetUnitsTest : public DefaultsTest, public ::testing::WithParamInterface<TargetRow> {};

TEST_P(TargetUnitsTest, DefaultGoesIntoTheSlotsUnitsOrStaysOut) {
  const TargetRow& row = GetParam();
  BuildStore(LiquidSet(std::string("LIQUID MASS DENSITY = ") + row.defaultValue));
  stream_ = OneSlotStream("LIQUID MASS DENSITY", row.slotValue, row.slotBlob);
  const std::vector<SlotState> before = Snapshot(stream_);
  units_close();

  hostsdk::TraceRecorder trace;
  ASSERT_EQ(RunTraced(trace), 1);

  EXPECT_EQ(FindEvent(trace, "units_adjust") != -1, row.converted);
  EXPECT_EQ(FindEvent(trace, "units_open") != -1, row.converted);  // opened only to convert
  EXPECT_EQ(units_is_open(), 0);
  if (!row.written) {
    EXPECT_EQ(Snapshot(stream_), before);
    return;
  }
  EXPECT_NEAR(NumberOf(stream_, "LIQUID MASS DENSITY"), row.number, 1e-4);
  EXPECT_EQ(UnitsOf(stream_, "LIQUID MASS DENSITY"), row.valueUnits);
  EXPECT_EQ(stream_.Tag("LIQUID MASS DENSITY"), 0u);
  EXPECT_EQ(stream_.Facets("LIQUID MASS DENSITY"), std::string(row.slotBlob).empty()
                                                       ? std::string("Loc=2006")
                                                       : std::string(row.slotBlob) + ";Loc=2006");
}

INSTANTIATE_TEST_SUITE_P(
    Slots, TargetUnitsTest,
    ::testing::Values(
        TargetRow{"cleared list", "\nlb/ft3", "", "1000 kg/m3", true, 62.42796, "lb/ft3", true},
        TargetRow{"units as text", "lb/ft3", "Other=x", "1000 kg/m3", true, 62.42796, "", true},
        TargetRow{"blank units", "\n   ", "", "1000 kg/m3", true, 1000, "", false},
        TargetRow{"number without units", "5", "", "1000 kg/m3", true, 1000, "", false},
        TargetRow{"empty value", "", "", "1000 kg/m3", true, 1000, "", false},
        TargetRow{"default without units", "\nlb/ft3", "", "1000", true, 1000, "lb/ft3", true},
        TargetRow{"number with units kept", "5\nlb/ft3", "Loc=2001", "1000 kg/m3", false, 0, "", false},
        TargetRow{"number with units, no marker", "5\nlb/ft3", "", "1000 kg/m3", false, 0, "", false},
        TargetRow{"units of another kind", "\nkPa", "", "1000 kg/m3", false, 0, "", true},
        TargetRow{"unknown units", "\nzorkmids", "", "1000 kg/m3", false, 0, "", true},
        TargetRow{"default in unknown units", "\nlb/ft3", "", "1000 zorkmids", false, 0, "", true},
        TargetRow{"locked slot", "\nlb/ft3", "Lock=1", "1000 kg/m3", false, 0, "", true}),
    [](const ::testing::TestParamInfo<TargetRow>& param) {
      std::string name = param.param.what;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Units that engineering tables write, and figures whose conversion cancels,
// reach the stream as the exact figures that they are.
TEST_F(DefaultsTest, StoreUnitsOfEngineeringTablesReachTheStream) {
  struct Row {
    const char* property;
    const char* figure;  // as the set's source gives it
    const char* slotUnits;
    const char* written;  // the slot's value text afterwards
  };
  const Row rows[] = {
      {"LIQUID MASS DENSITY", "8.34 lb/gal", "kg/m3", "999.352403823\nkg/m3"},
      {"LIQUID VISCOSITY", "0.0089 P", "cP", "0.89\ncP"},
      {"PRESSURE", "0 kPag", "bara", "1.01325\nbara"},
      {"PRESSURE", "1.01325 bara", "kPag", "0\nkPag"},
      // 12 digits of the terms: 14.7000000000 - 14.6959487755 psi.
      {"PRESSURE", "14.7 psia", "psig", "0.0040512245\npsig"},
      {"TEMPERATURE", "32 F", "C", "0\nC"},
      {"TEMPERATURE", "0 F", "F", "0\nF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.figure) + " into " + row.slotUnits);
    BuildStore(LiquidSet(std::string(row.property) + " = " + row.figure));
    stream_ = OneSlotStream(row.property, (std::string("\n") + row.slotUnits).c_str());
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(stream_.Value(row.property), row.written);
    EXPECT_EQ(stream_.Facets(row.property), "Loc=2006");
  }
}

// A property that is no number is not written; one missing from the set is
// skipped and the next still comes.
TEST_F(DefaultsTest, PropertiesThatCannotBeReadAreSkipped) {
  BuildStore(LiquidSet("LIQUID MASS DENSITY = dense\nLIQUID VISCOSITY = 1 cP"));
  stream_ = OneSlotStream("LIQUID MASS DENSITY", "\nlb/ft3");
  stream_.Add("LIQUID MASS FLOW", "\nkg/h");
  stream_.Add("LIQUID VISCOSITY", "\ncP");
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(stream_.Value("LIQUID MASS DENSITY"), "\nlb/ft3");
  EXPECT_EQ(stream_.Value("LIQUID MASS FLOW"), "\nkg/h");
  EXPECT_EQ(stream_.Value("LIQUID VISCOSITY"), "1\ncP");
  EXPECT_EQ(stream_.Facets("LIQUID VISCOSITY"), "Loc=2006");
}

TEST_F(DefaultsTest, PhaseMassFlowIsConvertedSeparatelyForTheTotal) {
  BuildStore("[METHANE - Default]\nVAPOR FRACTION = 1\nSOLID FRACTION = 0\nVAPOR MASS FLOW = 1 kg/s\n");
  hostsdk::Stream s;
  s.Add("PRIMARY FLUID COMPONENT", "METHANE");
  s.Add("VAPOR MASS FLOW", "\nkg/h");
  s.Add("TOTAL MASS FLOW", "\nlb/h");
  stream_ = s;
  hostsdk::TraceRecorder trace;
  ASSERT_EQ(RunTraced(trace), 1);

  EXPECT_NEAR(NumberOf(stream_, "VAPOR MASS FLOW"), 3600, 1e-9);
  EXPECT_NEAR(NumberOf(stream_, "TOTAL MASS FLOW"), 7936.641, 1e-3);
  EXPECT_EQ(stream_.Facets("VAPOR MASS FLOW"), "Loc=2006");
  EXPECT_EQ(stream_.Facets("TOTAL MASS FLOW"), "Loc=2006");
  // Both conversions start from the value as read.
  const std::vector<std::string> adjusts = DetailsOf(trace, "units_adjust");
  ASSERT_EQ(adjusts.size(), 2u);
  EXPECT_THAT(adjusts[0], HasSubstr("from=\"kg/s\" to=\"kg/h\" value=1 "));
  EXPECT_THAT(adjusts[1], HasSubstr("from=\"kg/s\" to=\"lb/h\" value=1 "));
  // The molecular weight is offered first; this stream has no slot for it.
  EXPECT_THAT(AddedSlots(trace), ElementsAre("MOLECULAR WEIGHT", "VAPOR MASS FLOW", "TOTAL MASS FLOW"));
}

TEST_F(DefaultsTest, UserPhaseFlowStaysWhileTheTotalIsFilled) {
  BuildStore("[METHANE - Default]\nVAPOR FRACTION = 1\nSOLID FRACTION = 0\nVAPOR MASS FLOW = 1 kg/s\n");
  hostsdk::Stream s;
  s.Add("PRIMARY FLUID COMPONENT", "METHANE");
  s.Add("VAPOR MASS FLOW", "5\nkg/h", 0, "Loc=2001");
  s.Add("TOTAL MASS FLOW", "\nkg/s");
  stream_ = s;
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(stream_.Value("VAPOR MASS FLOW"), "5\nkg/h");
  EXPECT_EQ(stream_.Facets("VAPOR MASS FLOW"), "Loc=2001");
  EXPECT_EQ(stream_.Value("TOTAL MASS FLOW"), "1\nkg/s");
}

// The service is left as found: open stays open (and is neither opened nor
// closed), closed is opened just around each conversion and closed again.
TEST_F(DefaultsTest, UnitsServiceStateIsKept) {
  BuildStore(kPhaseStore);
  for (const bool openBefore : {true, false}) {
    SCOPED_TRACE(openBefore ? "open before" : "closed before");
    if (openBefore) {
      ASSERT_EQ(units_open(), 1);
    } else {
      units_close();
    }
    stream_ = FullStream("WATER");
    hostsdk::TraceRecorder trace;
    ASSERT_EQ(RunTraced(trace), 1);
    EXPECT_EQ(units_is_open() != 0, openBefore);

    std::vector<std::string> sequence;
    for (const auto& event : trace.Events()) {
      if (event.op == "units_open" || event.op == "units_adjust" || event.op == "units_close") {
        sequence.push_back(event.op);
      }
    }
    ASSERT_FALSE(sequence.empty());
    for (size_t i = 0; i < sequence.size(); ++i) {
      if (openBefore) {
        EXPECT_EQ(sequence[i], "units_adjust");
      } else {
        EXPECT_EQ(sequence[i], i % 3 == 0 ? "units_open" : i % 3 == 1 ? "units_adjust" : "units_close");
      }
    }
  }
  units_close();
}

// A value that is written keeps standing when its marker cannot be stored.
TEST_F(DefaultsTest, RefusedMarkerLeavesTheWrittenValue) {
  BuildStore(LiquidSet("LIQUID MASS DENSITY = 1000 kg/m3"));
  stream_ = OneSlotStream("LIQUID MASS DENSITY", "\nlb/ft3", "Other=x");
  hostsdk::InjectFault(hostsdk::Fault::kAddValueToFacetBlob);
  ASSERT_EQ(Run(), 1);
  EXPECT_NEAR(NumberOf(stream_, "LIQUID MASS DENSITY"), 62.42796, 1e-4);
  EXPECT_EQ(stream_.Facets("LIQUID MASS DENSITY"), "Other=x");
}

}  // namespace
}  // namespace tolvik_test
