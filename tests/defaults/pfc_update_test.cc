// PFCUpdate through the exported hook: the guard, the early returns, the
// phase cases, the component text and the molecular weight.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "defaults_fixture.h"
#include "host/physprop.h"
#include "hostsdk/defprop.h"
#include "hostsdk/install_settings.h"
#include "tolvik/store_conventions.h"

namespace tolvik_test {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Six decimals, so 18 becomes "18.000000". The tests compare whole slot texts, so this has to be
// the same format as the molecular weight text that PFCUpdate writes.
std::string Fixed(double value) {
  char text[256];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

// ---------------------------------------------------------------- phase cases

struct PhaseRow {
  // Both fractions stay texts because they are pasted into the store source, which lets a row ask
  // for exact spellings such as "-0.0" or "1e-12".
  const char* vapor;
  const char* solid;
  std::vector<std::string> writes;  // list2_add_slot_value, in order
};

void PrintTo(const PhaseRow& row, std::ostream* out) {
  *out << "vapor " << row.vapor << ", solid " << row.solid;
}

// The lists are compared element by element, so their order counts: the solid case writes its flow
// before its density, while the liquid and vapor cases write density first. In all three, TOTAL
// MASS FLOW directly follows the phase's own flow.
const std::vector<std::string> kSolidWrites = {"MOLECULAR WEIGHT", "TEMPERATURE",     "PRESSURE",
                                               "SOLID MASS FLOW",  "TOTAL MASS FLOW", "SOLID MASS DENSITY"};
const std::vector<std::string> kLiquidWrites = {
    "MOLECULAR WEIGHT",    "TEMPERATURE",      "PRESSURE",
    "LIQUID MASS DENSITY", "LIQUID MASS FLOW", "TOTAL MASS FLOW",
    "LIQUID CONDUCTIVITY", "LIQUID VISCOSITY", "LIQUID SPECIFIC HEAT CAPACITY",
    "SURFACE TENSION"};
const std::vector<std::string> kVaporWrites = {
    "MOLECULAR WEIGHT",   "TEMPERATURE",     "PRESSURE",           "VAPOR MASS DENSITY",
    "VAPOR MASS FLOW",    "TOTAL MASS FLOW", "VAPOR CONDUCTIVITY", "VAPOR VISCOSITY",
    "VAPOR SPECIFIC HEAT CAPACITY"};

class PhaseCaseTest : public DefaultsTest, public ::testing::WithParamInterface<PhaseRow> {};

// Every property of every case is in the set, so the writes show which case
// ran and in which order it transferred its properties.
TEST_P(PhaseCaseTest, FractionsChooseTheCaseAndItsProperties) {
  const PhaseRow& row = GetParam();
  // For the row {"0.5", "1"} the set starts with "VAPOR FRACTION = 0.5" and "SOLID FRACTION = 1".
  std::string source = "[WATER - Default]\nVAPOR FRACTION = " + std::string(row.vapor) +
                       "\nSOLID FRACTION = " + row.solid + "\n";
  // MOLECULAR WEIGHT and TOTAL MASS FLOW are not in the set although each case is expected to
  // write them: the first comes from lib_mw, the second takes the value of the phase's flow.
  for (const char* property :
       {"TEMPERATURE", "PRESSURE", "SOLID MASS FLOW", "SOLID MASS DENSITY", "LIQUID MASS DENSITY",
        "LIQUID MASS FLOW", "LIQUID CONDUCTIVITY", "LIQUID VISCOSITY", "LIQUID SPECIFIC HEAT CAPACITY",
        "SURFACE TENSION", "VAPOR MASS DENSITY", "VAPOR MASS FLOW", "VAPOR CONDUCTIVITY", "VAPOR VISCOSITY",
        "VAPOR SPECIFIC HEAT CAPACITY"}) {
    source += std::string(property) + " = 2\n";  // no units: written as they stand
  }
  BuildStore(source);
  stream_ = FullStream("WATER");
  const std::vector<SlotState> before = Snapshot(stream_);

  hostsdk::TraceRecorder trace;
  ASSERT_EQ(RunTraced(trace), 1);
  EXPECT_THAT(AddedSlots(trace), ElementsAreArray(row.writes));

  const std::vector<SlotState> after = Snapshot(stream_);
  ASSERT_EQ(after.size(), before.size());  // no facet entry added or removed
  for (size_t i = 0; i < after.size(); ++i) {
    const std::string& name = after[i].name;
    // Slots are matched by index before and after, which works only because the size check above
    // has passed.
    const bool written = std::find(row.writes.begin(), row.writes.end(), name) != row.writes.end();
    if (!written) {
      // The whole state is compared, so a slot of another phase may not even change its tag or its
      // marker.
      EXPECT_EQ(after[i], before[i]);
    } else if (name == "MOLECULAR WEIGHT") {
      EXPECT_EQ(after[i].value, Fixed(lib_mw("WATER")) + "\ng/mol");
    } else {
      // The units are read back from the slot after the run. A temperature slot in F must
      // therefore hold "2\nF": a default without units takes the slot's units and its number is
      // not converted.
      EXPECT_EQ(after[i].value, "2\n" + UnitsOf(stream_, name.c_str()));
      // Loc=2006 marks a slot filled from the store. Later runs depend on it, since only a slot
      // with this marker is cleared and filled again.
      EXPECT_EQ(after[i].facets, "Loc=2006") << name;
      EXPECT_EQ(after[i].tag, 0u) << name;
    }
  }

  // The store's lister tells the same case as the hook chose (it keeps the
  // host's copy of the rule).
  const char* chosen = row.writes == kSolidWrites ? "solid" : row.writes == kLiquidWrites ? "liquid" : "vapor";
  // The source above defines one object, so the lister must return exactly one entry, and its
  // phase is the one to compare.
  std::vector<hostsdk::DefPropEntry> entries;
  ASSERT_TRUE(hostsdk::ListDefPropObjects(dir_ + "/DefProp", &entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_STREQ(hostsdk::PhaseCaseName(entries[0].phase), chosen);
}

// A solid fraction of 1 wins over any vapor fraction, as 0.5 with 1 shows. It must be exactly 1:
// 0.9999999 and -1 both fall through to the vapor test. There zero, including -0.0, means liquid,
// and anything else means vapor, even -0.25 or 1e-12.
INSTANTIATE_TEST_SUITE_P(
    Fractions, PhaseCaseTest,
    ::testing::Values(PhaseRow{"0", "1", kSolidWrites}, PhaseRow{"0.5", "1", kSolidWrites},
                      PhaseRow{"0", "0", kLiquidWrites}, PhaseRow{"-0.0", "0", kLiquidWrites},
                      PhaseRow{"0", "0.9999999", kLiquidWrites}, PhaseRow{"0", "-1", kLiquidWrites},
                      PhaseRow{"0.5", "0", kVaporWrites}, PhaseRow{"1", "0", kVaporWrites},
                      PhaseRow{"-0.25", "0", kVaporWrites}, PhaseRow{"1e-12", "0", kVaporWrites}));

TEST_F(DefaultsTest, LiquidCaseConvertsIntoEachSlotsUnitsAndKeepsUserNumbers) {
  BuildStore(kPhaseStore);
  stream_ = FullStream("WATER");
  // The number is left empty so that the slot can be filled. The same flow then has to appear as
  // 7936.641 in the lb/h slot and as 1 in this one, because 1 kg/s is 3600 / 0.45359237 lb/h.
  Set("TOTAL MASS FLOW", "\nkg/s");  // other units than the phase flow's
  // The user's own numbers: marked computed, and unmarked.
  Set("LIQUID VISCOSITY", "2\ncP", "Loc=2001", 5);
  // No marker and no tag here, against Loc=2001 and tag 5 above: a number in the slot is enough to
  // keep the default out, whether or not it is marked.
  Set("SURFACE TENSION", "30\nmN/m");

  ASSERT_EQ(Run(), 1);

  // 77 F is 25 C: 25 * 1.8 + 32. The 62.42796 lb/ft3 below is likewise 1000 kg/m3.
  EXPECT_NEAR(NumberOf(stream_, "TEMPERATURE"), 77.0, 1e-9);
  EXPECT_EQ(UnitsOf(stream_, "TEMPERATURE"), "F");
  EXPECT_NEAR(NumberOf(stream_, "LIQUID MASS DENSITY"), 62.42796, 1e-4);
  EXPECT_NEAR(NumberOf(stream_, "LIQUID MASS FLOW"), 7936.641, 1e-3);
  EXPECT_EQ(UnitsOf(stream_, "LIQUID MASS FLOW"), "lb/h");
  EXPECT_NEAR(NumberOf(stream_, "TOTAL MASS FLOW"), 1.0, 1e-12);
  EXPECT_EQ(UnitsOf(stream_, "TOTAL MASS FLOW"), "kg/s");
  EXPECT_EQ(stream_.Facets("TOTAL MASS FLOW"), "Loc=2006");
  EXPECT_NEAR(NumberOf(stream_, "LIQUID SPECIFIC HEAT CAPACITY"), 0.99837, 1e-4);

  EXPECT_EQ(stream_.Value("LIQUID VISCOSITY"), "2\ncP");
  EXPECT_EQ(stream_.Tag("LIQUID VISCOSITY"), 5u);
  EXPECT_EQ(stream_.Facets("LIQUID VISCOSITY"), "Loc=2001");
  EXPECT_EQ(stream_.Value("SURFACE TENSION"), "30\nmN/m");
  EXPECT_EQ(stream_.Facets("SURFACE TENSION"), "");

  EXPECT_EQ(stream_.Value("MOLECULAR WEIGHT"), Fixed(lib_mw("WATER")) + "\ng/mol");
  EXPECT_EQ(stream_.Tag("MOLECULAR WEIGHT"), 0u);
  // The molecular weight gets Loc=2001, not the Loc=2006 of the store's defaults, so a later run
  // does not clear it as a default.
  EXPECT_EQ(stream_.Facets("MOLECULAR WEIGHT"), "Loc=2001");
}

TEST_F(DefaultsTest, ChangeFromLiquidToVaporLeavesLiquidSlotsClearedWithTheirUnits) {
  BuildStore(kPhaseStore);
  stream_ = FullStream("WATER");
  ASSERT_EQ(Run(), 1);
  // Precondition for the second run: the slot must carry the default marker, or the clearing
  // checked below would have nothing to act on.
  ASSERT_EQ(stream_.Facets("LIQUID VISCOSITY"), "Loc=2006");

  // Only the component changes. TEMPERATURE and PRESSURE still carry Loc=2006 from the first run,
  // so they do not block the second one.
  Set("PRIMARY FLUID COMPONENT", "METHANE");
  ASSERT_EQ(Run(), 1);

  for (const char* name : {"LIQUID MASS DENSITY", "LIQUID MASS FLOW", "LIQUID CONDUCTIVITY", "LIQUID VISCOSITY",
                           "LIQUID SPECIFIC HEAT CAPACITY", "SURFACE TENSION"}) {
    // FullStream("") supplies the untouched text of each slot, an empty number followed by its
    // units. The marker goes from Loc=2006 to Loc=2005, which tells a cleared default from a slot
    // that never had one.
    EXPECT_EQ(stream_.Value(name), FullStream("").Value(name)) << name;
    EXPECT_EQ(stream_.Facets(name), "Loc=2005") << name;
  }
  // 59 F is 15 C. The first run left 77 here, so this also shows that an old default gives way to
  // the new component's.
  EXPECT_NEAR(NumberOf(stream_, "TEMPERATURE"), 59.0, 1e-9);
  EXPECT_NEAR(NumberOf(stream_, "VAPOR MASS FLOW"), 7936.641, 1e-3);
  EXPECT_NEAR(NumberOf(stream_, "TOTAL MASS FLOW"), 7936.641, 1e-3);
  EXPECT_NEAR(NumberOf(stream_, "VAPOR VISCOSITY"), 0.011, 1e-12);
  EXPECT_EQ(stream_.Facets("VAPOR VISCOSITY"), "Loc=2006");
  // The first run left water's weight here marked Loc=2001. It is replaced all the same, so the
  // weight follows the component where other numbers with that marker are kept.
  EXPECT_EQ(stream_.Value("MOLECULAR WEIGHT"), Fixed(lib_mw("METHANE")) + "\ng/mol");
  EXPECT_EQ(stream_.Facets("MOLECULAR WEIGHT"), "Loc=2001");
}

TEST_F(DefaultsTest, SolidCaseFillsFlowBeforeDensity) {
  BuildStore(kPhaseStore);
  stream_ = FullStream("SODIUM CHLORIDE");
  hostsdk::TraceRecorder trace;
  ASSERT_EQ(RunTraced(trace), 1);
  EXPECT_THAT(AddedSlots(trace), ElementsAreArray(kSolidWrites));
  // 79366.41 lb/h is 10 kg/s, and the density below, 135.1565 lb/ft3, is 2165 kg/m3.
  EXPECT_NEAR(NumberOf(stream_, "SOLID MASS FLOW"), 79366.41, 1e-2);
  EXPECT_NEAR(NumberOf(stream_, "TOTAL MASS FLOW"), 79366.41, 1e-2);
  EXPECT_NEAR(NumberOf(stream_, "SOLID MASS DENSITY"), 135.1565, 1e-3);
  // The liquid density is in the set but not in the solid case.
  EXPECT_EQ(stream_.Value("LIQUID MASS DENSITY"), "\nlb/ft3");
}

// ---------------------------------------------------------------- guard

struct GuardRow {
  const char* slot;
  const char* value;
  const char* blob;
  // kBlocks expects a return of 0 and an untouched stream. The other two expect 1 and differ in
  // the slot itself: kRefilled wants a new value marked Loc=2006, kKept wants value and facets as
  // they were set.
  enum { kBlocks, kRefilled, kKept } outcome;
};

void PrintTo(const GuardRow& row, std::ostream* out) { *out << row.slot << " with blob \"" << row.blob << "\""; }

class GuardTest : public DefaultsTest, public ::testing::WithParamInterface<GuardRow> {};

TEST_P(GuardTest, UserTemperatureOrPressureBlocksTheDefaults) {
  const GuardRow& row = GetParam();
  BuildStore(kPhaseStore);
  stream_ = FullStream("WATER");
  Set(row.slot, row.value, row.blob);
  // Taken after the row's slot is set, so that "unchanged" includes the user's value and marker.
  const std::vector<SlotState> before = Snapshot(stream_);

  hostsdk::TraceRecorder trace;
  const int result = RunTraced(trace);

  switch (row.outcome) {
    case GuardRow::kBlocks:
      EXPECT_EQ(result, 0);
      EXPECT_EQ(Snapshot(stream_), before);
      // Stopped before the registry was asked and before any set was opened.
      EXPECT_EQ(FindEvent(trace, "TevRegGetInstallDir"), -1);
      EXPECT_EQ(FindEvent(trace, "CzevSysGenericObject"), -1);
      break;
    case GuardRow::kRefilled:
      EXPECT_EQ(result, 1);
      EXPECT_EQ(stream_.Facets(row.slot), "Loc=2006");
      // This needs a store default that differs from the row's text, otherwise a correct refill
      // would look like no refill.
      EXPECT_NE(stream_.Value(row.slot), row.value);
      break;
    case GuardRow::kKept:
      EXPECT_EQ(result, 1);
      EXPECT_EQ(stream_.Value(row.slot), row.value);
      EXPECT_EQ(stream_.Facets(row.slot), row.blob);
      break;
  }
}

// A slot blocks when it holds a number with units and its Loc entry reads as a number other than
// exactly 2006; 2006.5 and nan both count as other. "Loc=warm" does not read as a number and acts
// like no marker at all: the run goes on, but the user's 50 C stays. Loc is also found behind
// other entries, as in "Other=x;Loc=nan".
INSTANTIATE_TEST_SUITE_P(
    Markers, GuardTest,
    ::testing::Values(GuardRow{"TEMPERATURE", "50\nC", "Loc=2001", GuardRow::kBlocks},
                      GuardRow{"TEMPERATURE", "50\nC", "Loc=2005", GuardRow::kBlocks},
                      GuardRow{"TEMPERATURE", "50\nC", "Other=x;Loc=nan", GuardRow::kBlocks},
                      GuardRow{"TEMPERATURE", "50\nC", "Loc=2006.5", GuardRow::kBlocks},
                      GuardRow{"PRESSURE", "30\npsig", "Loc=2001", GuardRow::kBlocks},
                      GuardRow{"PRESSURE", "30\npsig", "Loc=nan", GuardRow::kBlocks},
                      GuardRow{"TEMPERATURE", "50\nC", "Loc=2006", GuardRow::kRefilled},
                      GuardRow{"PRESSURE", "30\npsig", "Loc=2006", GuardRow::kRefilled},
                      // A number without units is written over, unconverted.
                      GuardRow{"TEMPERATURE", "50", "Loc=2001", GuardRow::kRefilled},
                      GuardRow{"TEMPERATURE", "50\nC", "", GuardRow::kKept},
                      GuardRow{"TEMPERATURE", "50\nC", "Other=x", GuardRow::kKept},
                      GuardRow{"TEMPERATURE", "50\nC", "Loc=warm", GuardRow::kKept},
                      // A text is no number: it does not block, and its text
                      // names no units the default converts into.
                      GuardRow{"TEMPERATURE", "hot", "Loc=2001", GuardRow::kKept}));

// ---------------------------------------------------------------- early returns

TEST_F(DefaultsTest, EarlyReturnsLeaveTheStreamUnchanged) {
  BuildStore(kPhaseStore);
  struct Row {
    const char* what;
    std::function<void()> arrange;
    const char* slotName;
  };
  const std::string emptyDir = dir_ + "/empty";
  std::filesystem::create_directory(emptyDir);
  // The lambdas run later, inside the loop, after the common set-up; each one spoils a single
  // condition of a call that would otherwise succeed.
  const std::vector<Row> rows = {
      {"no object of that name", [this] { Set("PRIMARY FLUID COMPONENT", "GOLD"); },
       "PRIMARY FLUID COMPONENT"},
      {"empty component", [this] { Set("PRIMARY FLUID COMPONENT", ""); }, "PRIMARY FLUID COMPONENT"},
      {"component slot missing", [] {}, "NO SUCH SLOT"},
      {"no user instance", [this] { core_ = CGReportCore(); }, "PRIMARY FLUID COMPONENT"},
      {"no store in the directory",
       [&] { hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, emptyDir.c_str()); },
       "PRIMARY FLUID COMPONENT"},
      {"directory too long for the registry",
       [] { hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, std::string(600, 'd').c_str()); },
       "PRIMARY FLUID COMPONENT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    stream_ = FullStream("WATER");
    Set("LIQUID VISCOSITY", "2\ncP", "Loc=2006");  // would be cleared past the set's opening
    // Core and registry are set again for each row because an earlier row may have replaced them;
    // a leftover would make a later row return 0 for the wrong reason.
    core_ = CGReportCore(42);
    hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, dir_.c_str());
    row.arrange();
    // The snapshot follows arrange, so the row's own change to the component slot is not counted
    // as a change by the call.
    const std::vector<SlotState> before = Snapshot(stream_);
    EXPECT_EQ(Run(row.slotName), 0);
    EXPECT_EQ(Snapshot(stream_), before);
  }
}

// The path of the store must fit 512 characters with "\DefProp" and its
// terminator: 503 characters of directory fit, 504 do not.
TEST_F(DefaultsTest, CacheDirectoryLengthLimit) {
  // Pads the path with directories of at most 200 characters, as a single file name may not be
  // much longer. The -1 leaves room for the slash. From 20 characters the length goes to 221, 422
  // and then, with a part of 80, to 503.
  std::string longDir = dir_;
  while (longDir.size() < 503) {
    const size_t part = std::min<size_t>(200, 503 - longDir.size() - 1);
    // With exactly one character missing there is room for a slash but for no name. The loop then
    // stops at 502 and the assertion below reports it.
    if (part == 0) break;
    longDir += "/" + std::string(part, 'p');
    std::filesystem::create_directory(longDir);
  }
  ASSERT_EQ(longDir.size(), 503u);
  // The store itself lies in the short directory: the store file's own path
  // limit is not what is tested here.
  BuildStore(kPhaseStore);
  // The link makes the store reachable through the long path, so a failure of the first run can
  // only come from the length of that path.
  std::filesystem::create_symlink(dir_ + "/DefProp", longDir + "/DefProp");

  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, longDir.c_str());
  stream_ = FullStream("WATER");
  EXPECT_EQ(Run(), 1);

  // One character more, with a store there too: refused all the same.
  const std::string tooLong = longDir + "x";
  std::filesystem::create_directory(tooLong);
  std::filesystem::create_symlink(dir_ + "/DefProp", tooLong + "/DefProp");
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, tooLong.c_str());
  stream_ = FullStream("WATER");
  const std::vector<SlotState> before = Snapshot(stream_);
  hostsdk::TraceRecorder trace;
  EXPECT_EQ(RunTraced(trace), 0);
  EXPECT_EQ(Snapshot(stream_), before);
  EXPECT_EQ(FindEvent(trace, "CzevSysGenericObject"), -1);  // no set opened under a cut path
}

TEST_F(DefaultsTest, NullArgumentsGiveZero) {
  BuildStore(kPhaseStore);
  stream_ = FullStream("WATER");
  CStrList* n = &stream_.names;
  CStrList* v = &stream_.values;
  CStrList* f = &stream_.facets;
  const char* slot = "PRIMARY FLUID COMPONENT";
  const std::vector<SlotState> before = Snapshot(stream_);
  // The hook is called directly because Run always passes valid lists. Each argument is null once
  // while the other four are valid, so every check is reached on its own; the last call passes all
  // five as null.
  EXPECT_EQ(module_.PFCUpdate(nullptr, v, f, slot, &core_), 0);
  EXPECT_EQ(module_.PFCUpdate(n, nullptr, f, slot, &core_), 0);
  EXPECT_EQ(module_.PFCUpdate(n, v, nullptr, slot, &core_), 0);
  EXPECT_EQ(module_.PFCUpdate(n, v, f, nullptr, &core_), 0);
  EXPECT_EQ(module_.PFCUpdate(n, v, f, slot, nullptr), 0);
  EXPECT_EQ(module_.PFCUpdate(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(Snapshot(stream_), before);
}

// Past the set's opening the defaulted slots are cleared even when the set's
// fractions then stop the call.
TEST_F(DefaultsTest, UnreadableFractionReturnsZeroAfterClearing) {
  // A missing fraction and one that is not a number must end the same way. Each set also has a
  // temperature, which must not reach the stream.
  const std::vector<std::pair<const char*, const char*>> sets = {
      {"no solid fraction", "VAPOR FRACTION = 0\nTEMPERATURE = 25 C\n"},
      {"no vapor fraction", "SOLID FRACTION = 0\nTEMPERATURE = 25 C\n"},
      {"vapor fraction a text", "VAPOR FRACTION = none\nSOLID FRACTION = 0\nTEMPERATURE = 25 C\n"},
  };
  for (const auto& [what, body] : sets) {
    SCOPED_TRACE(what);
    BuildStore("[WATER - Default]\n" + std::string(body));
    stream_ = FullStream("WATER");
    Set("LIQUID VISCOSITY", "2\ncP", "Loc=2006", 7);
    std::vector<SlotState> expected = Snapshot(stream_);
    // Clearing removes the number only: units and tag 7 stay, and the marker turns from Loc=2006
    // into Loc=2005. All other slots are expected as they were, the temperature included.
    expected[IndexOf("LIQUID VISCOSITY")] = {"LIQUID VISCOSITY", "\ncP", 7, "Loc=2005"};

    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Snapshot(stream_), expected);
  }
}

TEST_F(DefaultsTest, SetWithFractionsOnlyWritesTheMolecularWeight) {
  BuildStore("[WATER - Default]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\n");
  stream_ = FullStream("WATER");
  std::vector<SlotState> expected = Snapshot(stream_);
  // A property that the set lacks leaves its slot alone, so this is the one slot that may differ
  // from the snapshot.
  expected[IndexOf("MOLECULAR WEIGHT")] = {"MOLECULAR WEIGHT", Fixed(lib_mw("WATER")) + "\ng/mol", 0, "Loc=2001"};
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Snapshot(stream_), expected);
}

// ---------------------------------------------------------------- order of host calls

TEST_F(DefaultsTest, HostCallsComeInTheirOrder) {
  BuildStore(kPhaseStore);
  stream_ = FullStream("WATER");
  Set("LIQUID VISCOSITY", "2\ncP", "Loc=2006");  // one defaulted slot to clear
  hostsdk::TraceRecorder trace;
  ASSERT_EQ(RunTraced(trace), 1);

  // FindEvent returns the first match, so the TEMPERATURE and PRESSURE reads found here are the
  // guard's. The checks after the loop use order[6], the opening of the set; a new entry before it
  // shifts that index.
  const std::vector<int> order = {
      FindEvent(trace, "list2_get_slot_value", "\"TEMPERATURE\""),
      FindEvent(trace, "list2_get_slot_value", "\"PRESSURE\""),
      FindEvent(trace, "TevRegGetInstallDir"),
      FindEvent(trace, "list2_get_slot_value", "\"PRIMARY FLUID COMPONENT\""),
      FindEvent(trace, "HasUserInstance"),
      FindEvent(trace, "GetUserInstance"),
      FindEvent(trace, "CzevSysGenericObject"),
      FindEvent(trace, "list2_modify_slot_value"),
      FindEvent(trace, "GetValueWithInheritance", "\"VAPOR FRACTION\""),
      FindEvent(trace, "GetValueWithInheritance", "\"SOLID FRACTION\""),
      FindEvent(trace, "list2_add_slot_value", "\"MOLECULAR WEIGHT\""),
      FindEvent(trace, "GetValueWithInheritance", "\"TEMPERATURE\""),
  };
  for (size_t i = 0; i < order.size(); ++i) {
    // A missing event has index -1, which would pass as "earlier" in the comparison below, so
    // presence is checked first.
    ASSERT_GE(order[i], 0) << "event " << i << " missing";
    if (i > 0) {
      EXPECT_LT(order[i - 1], order[i]) << "event " << i;
    }
  }
  EXPECT_THAT(trace.Events()[order[6]].detail,
              HasSubstr("path=" + hostsdk::TraceQuote((dir_ + "\\DefProp").c_str())));
  EXPECT_THAT(trace.Events()[order[6]].detail, HasSubstr("instance=42"));
}

// ---------------------------------------------------------------- component text

TEST_F(DefaultsTest, ComponentTextLosesOnlyAFinalNewlineAndTheBlanksBeforeIt) {
  BuildStore(kPhaseStore);
  // Without a final newline nothing is trimmed: "WATER  " keeps its two blanks and gives three
  // before the dash. With one, the newline and the white space before it go, a second newline
  // included. Leading blanks and a newline inside the text stay.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"WATER\n", "WATER - Default"},     {"WATER \t \n", "WATER - Default"},
      {"WATER\n\n", "WATER - Default"},   {"  WATER\n", "  WATER - Default"},
      {"WATER  ", "WATER   - Default"},   {"\n", " - Default"},
      {"WATER\nX", "WATER\nX - Default"},
  };
  for (const auto& [text, setName] : rows) {
    SCOPED_TRACE(::testing::PrintToString(text));
    stream_ = FullStream(text.c_str());
    hostsdk::TraceRecorder trace;
    const int result = RunTraced(trace);
    // The trace shows the name asked for even when the store has no such object, so the rows that
    // fail can be checked too.
    EXPECT_NE(FindEvent(trace, "CzevSysGenericObject", "name=" + hostsdk::TraceQuote(setName.c_str())), -1);
    EXPECT_EQ(result, setName == "WATER - Default" ? 1 : 0);
  }
  // The trimmed text also names the component for its molecular weight.
  stream_ = FullStream("WATER \n");
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(stream_.Value("MOLECULAR WEIGHT"), Fixed(lib_mw("WATER")) + "\ng/mol");
}

// ---------------------------------------------------------------- molecular weight

TEST_F(DefaultsTest, MolecularWeightMarkerSkipsAnEmptyBlobInTheSolidCaseOnly) {
  BuildStore(kPhaseStore);
  struct Row {
    const char* component;
    const char* blob;
    const char* expected;
  };
  // Loc=2001 replaces an existing Loc entry in its place and is otherwise appended after the other
  // entries. Only the solid row with an empty blob ends without a marker; the weight itself is
  // written in every row.
  for (const Row& row : {Row{"SODIUM CHLORIDE", "", ""}, Row{"SODIUM CHLORIDE", "Other=x", "Other=x;Loc=2001"},
                         Row{"WATER", "", "Loc=2001"}, Row{"METHANE", "", "Loc=2001"},
                         Row{"METHANE", "Loc=2005;Other=x", "Loc=2001;Other=x"}}) {
    SCOPED_TRACE(std::string(row.component) + " / " + row.blob);
    stream_ = FullStream(row.component);
    Set("MOLECULAR WEIGHT", "\ng/mol", row.blob);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(stream_.Value("MOLECULAR WEIGHT"), Fixed(lib_mw(row.component)) + "\ng/mol");
    EXPECT_EQ(stream_.Facets("MOLECULAR WEIGHT"), row.expected);
  }
}

TEST_F(DefaultsTest, UnknownComponentGetsNoMolecularWeight) {
  BuildStore("[UNOBTAINIUM - Default]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\nTEMPERATURE = 25 C\n");
  // Checked first because the test depends on it: lib_mw reports an unknown component as NaN.
  ASSERT_TRUE(std::isnan(lib_mw("UNOBTAINIUM")));
  stream_ = FullStream("UNOBTAINIUM");
  Set("MOLECULAR WEIGHT", "12\ng/mol", "Loc=2001", 3);

  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(stream_.Value("MOLECULAR WEIGHT"), "12\ng/mol");
  EXPECT_EQ(stream_.Tag("MOLECULAR WEIGHT"), 3u);
  EXPECT_EQ(stream_.Facets("MOLECULAR WEIGHT"), "Loc=2001");
  // The missing weight does not end the call: the properties after it are still transferred, here
  // 25 C as 77 F.
  EXPECT_NEAR(NumberOf(stream_, "TEMPERATURE"), 77.0, 1e-9);
}

}  // namespace
}  // namespace tolvik_test
