// The four mass balance hooks through the loaded module: the total only warns,
// the three phase flows rewrite the total and mark it computed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host/afx.h"
#include "hostsdk/fault_injection.h"
#include "support/stream_snapshot.h"
#include "support/module_loader.h"
#include "support/scripted_boxes.h"

namespace tolvik_test {
namespace {

// Belongs to the total's hook alone; the phase hooks correct the total without showing it.
constexpr const char* kWarning =
    "Warning!  The total mass flow value specified is not in mass balance with the values given for the "
    "Liquid, Solid, and Vapor Mass Flows.";
// Shown by a phase hook when the host refuses the new total.
constexpr const char* kWriteFailed = "Could not add Total Mass Flow slot information.  ERROR!!";

constexpr const char* kTotal = "TOTAL MASS FLOW";
constexpr const char* kLiquid = "LIQUID MASS FLOW";
constexpr const char* kVapor = "VAPOR MASS FLOW";
constexpr const char* kSolid = "SOLID MASS FLOW";

// A null value leaves the slot out of the stream altogether.
struct Flows {
  // An empty string is a slot that exists without a value, while null means no such slot. For the
  // phases both count as 0, but a missing total cannot be written.
  const char* total;
  const char* liquid;
  const char* vapor;
  const char* solid;
  // Last and defaulted, so that the balance table can give the four values alone.
  const char* totalFacets = "";
};

// DESCRIPTION comes first, so the total, when present, is at index 1;
// RecomputedTotalReplacesOnlyTheLocFacet sets it by that index.
hostsdk::Stream StreamOf(const Flows& f) {
  hostsdk::Stream s;
  s.Add("DESCRIPTION", "feed", 0, "Loc=2005");
  if (f.total) s.Add(kTotal, f.total, 0, f.totalFacets);
  if (f.liquid) s.Add(kLiquid, f.liquid, 0, "Loc=2006");
  if (f.vapor) s.Add(kVapor, f.vapor, 0, "");
  if (f.solid) s.Add(kSolid, f.solid, 0, "");
  return s;
}

struct PhaseHook {
  const char* name;
  const char* slot;  // the slot the hook is written for
  Hook hook;
};

// The tests run their cases through all three hooks, so a hook that looked at its own slot alone,
// instead of summing the three phases, would fail.
std::vector<PhaseHook> PhaseHooks() {
  const Module& m = LoadModule();
  return {{"LiqMassFlowUpdate", kLiquid, m.LiqMassFlowUpdate},
          {"VapMassFlowUpdate", kVapor, m.VapMassFlowUpdate},
          {"SolMassFlowUpdate", kSolid, m.SolMassFlowUpdate}};
}

// Faults are set in the host and not in a test's own objects, so they are cleared after each test,
// even one that an assertion ended early.
class MassBalance : public ::testing::Test {
 protected:
  void TearDown() override { hostsdk::ClearFaults(); }
};

// One table serves both tests below: the total's hook is checked against totalWarns, the phase
// hooks against written. The two can differ, since the total's hook stays silent when the phases
// sum to zero while a phase hook still writes that sum.
struct BalanceCase {
  const char* label;
  Flows flows;
  bool totalWarns;      // TotMassFlowUpdate shows its warning
  // The sum in "%f" form, rounded to six places, although the comparison truncates. Phases of
  // 0.0000004 and 0.0000005 count as zero millionths, yet are written as "0.000001".
  const char* written;  // the total a phase-flow hook writes; null when in balance
};

// Flows are compared in whole millionths, cut off and not rounded: 1.0000004 and 1 both give
// 1000000. In doubles 0.01 + 0.09 falls just short of 0.1 and gives 99999 against 100000, hence a
// warning although the sum prints as "0.100000". Negative flows and words count as 0. Near 9e12
// doubles lie 1/512 apart, so 9000000000000.001 is held, and written, as 9000000000000.001953.
const BalanceCase kBalanceCases[] = {
    {"in balance, solid empty", {"10", "4", "6", ""}, false, nullptr},
    {"out of balance", {"10", "4", "5", ""}, true, "9.000000"},
    {"solid flow counts", {"10", "", "", "10"}, false, nullptr},
    {"all three phases", {"1", "0.25", "0.5", "0.5"}, true, "1.250000"},
    {"empty total", {"", "2.5", "", ""}, true, "2.500000"},
    {"negative liquid counts as 0", {"5", "-3", "2", ""}, true, "2.000000"},
    {"negative vapor and solid", {"2", "2", "-1", "-0.5"}, false, nullptr},
    {"phases empty, total 5", {"5", "", "", ""}, false, "0.000000"},
    {"phases zero, total 5", {"5", "0", "0", "0"}, false, "0.000000"},
    {"phases empty, total -4", {"-4", "", "", ""}, false, nullptr},
    {"all empty", {"", "", "", ""}, false, nullptr},
    {"phases below a millionth", {"10", "0.0000004", "0.0000005", ""}, false, "0.000001"},
    {"truncation: 1.0000004 vs 1", {"1.0000004", "1", "", ""}, false, nullptr},
    {"truncated, not rounded: 2.0000009 vs 2", {"2.0000009", "2", "", ""}, false, nullptr},
    {"a millionth apart", {"2.5", "2.500001", "", ""}, true, "2.500001"},
    {"0.01 + 0.09 vs 0.1", {"0.1", "0.01", "0.09", ""}, true, "0.100000"},
    {"phase flow a word", {"2", "two", "2", ""}, false, nullptr},
    {"total a word", {"ten\nkg/h", "4", "6", ""}, true, "10.000000\nkg/h"},
    {"missing solid slot", {"10", "4", "6", nullptr}, false, nullptr},
    {"missing phase slots", {"3", nullptr, nullptr, "3"}, false, nullptr},
    {"missing phase slots, out of balance", {"3", nullptr, "1", nullptr}, true, "1.000000"},
    {"units neither read nor converted", {"10\nkg/h", "4\nlb/h", "6\nkg/s", ""}, false, nullptr},
    {"units kept by the host on write", {"10\nkg/h", "4\nlb/h", "5", ""}, true, "9.000000\nkg/h"},
    // Beyond 2^63 millionths the flows compare exactly.
    {"huge flows equal", {"1e13", "1e13", "", ""}, false, nullptr},
    {"huge flows differ", {"2e13", "1e13", "", ""}, true, "10000000000000.000000"},
    {"huge total, small phases", {"1e13", "5", "", ""}, true, "5.000000"},
    {"small total, huge phases", {"5", "9.3e12", "", ""}, true, "9300000000000.000000"},
    // A sum beyond the doubles is written as "%f" writes it.
    {"phase sum overflows", {"5", "1.7e308", "1.7e308", ""}, true, "inf"},
    {"just in range, a millionth apart", {"9000000000000", "9000000000000.001", "", ""}, true,
     "9000000000000.001953"},
};

TEST_F(MassBalance, TotalHookOnlyWarnsAndAlwaysGivesZero) {
  const Module& module = LoadModule();
  for (const BalanceCase& c : kBalanceCases) {
    SCOPED_TRACE(c.label);
    ScriptedBoxes boxes;
    hostsdk::Stream stream = StreamOf(c.flows);
    const Snapshot before = SnapshotOf(stream);
    // The result is 0 whether or not the warning appears, so the box is the one sign of an
    // imbalance.
    EXPECT_EQ(module.TotMassFlowUpdate(&stream.names, &stream.values, &stream.facets, kTotal, nullptr), 0);
    EXPECT_EQ(SnapshotOf(stream), before);
    if (c.totalWarns) {
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].text, kWarning);
      EXPECT_EQ(boxes.Shown()[0].type, static_cast<unsigned>(MB_OK));
      EXPECT_EQ(boxes.Shown()[0].helpContext, 0u);
    } else {
      EXPECT_TRUE(boxes.Shown().empty());
    }
  }
}

TEST_F(MassBalance, PhaseHooksRewriteAnUnbalancedTotalAndMarkItComputed) {
  for (const PhaseHook& h : PhaseHooks()) {
    for (const BalanceCase& c : kBalanceCases) {
      SCOPED_TRACE(std::string(h.name) + ": " + c.label);
      ScriptedBoxes boxes;
      hostsdk::Stream stream = StreamOf(c.flows);
      Snapshot expected = SnapshotOf(stream);
      if (c.written) {
        // Looked up by name, and only for rows that expect a write, so a row with a written total
        // must also have a total slot.
        uint32_t i = 0;
        ASSERT_TRUE(stream.names.GetIndex(kTotal, i));
        expected.values[i] = {c.written, 2001};
        // The table's totals start with no facets, so the marker is all that may be there
        // afterwards.
        expected.facets[i] = {"Loc=2001", 0};
      }
      // The result is 1 when the total was rewritten and 0 when there was nothing to do.
      EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), c.written ? 1 : 0);
      EXPECT_EQ(SnapshotOf(stream), expected);
      EXPECT_TRUE(boxes.Shown().empty());
    }
  }
}

// "%f" spells 1e300 out as 301 digits, a point and six zeros, 308 characters in all, which a short
// fixed buffer would cut.
TEST_F(MassBalance, HugeSumIsWrittenWhole) {
  for (const PhaseHook& h : PhaseHooks()) {
    SCOPED_TRACE(h.name);
    hostsdk::Stream stream = StreamOf({"", "1e300", "", ""});
    EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), 1);
    const std::string total = stream.Value(kTotal);
    // Stops here on a shorter text, because substr(301) below would throw.
    ASSERT_EQ(total.size(), 301u + 7u) << total;
    // Just the first digit is pinned: 1e300 has no exact double, so the digits after it are not
    // all zeros.
    EXPECT_EQ(total[0], '1');
    EXPECT_EQ(total.find_first_not_of("0123456789"), 301u);
    EXPECT_EQ(total.substr(301), ".000000");
    EXPECT_EQ(stream.Tag(kTotal), 2001u);
    EXPECT_EQ(stream.Facets(kTotal), "Loc=2001");
  }
}

// Whoever gave the total and whatever its marker, a phase change overwrites
// it; the marker becomes computed and every other facet stays byte for byte.
TEST_F(MassBalance, RecomputedTotalReplacesOnlyTheLocFacet) {
  struct Case {
    const char* before;
    const char* after;
  };
  // An existing Loc facet is replaced where it stands, whatever its value; without one, the marker
  // goes to the end. Escapes such as %3D must come through undecoded, and Lock=0 does not block
  // the write.
  const Case cases[] = {
      {"", "Loc=2001"},
      {"Loc=2006", "Loc=2001"},
      {"Loc=2005", "Loc=2001"},
      {"Loc=abc", "Loc=2001"},
      {"Src=user", "Src=user;Loc=2001"},
      {"A=1;Loc=2006;B=x%3Dy%3B z", "A=1;Loc=2001;B=x%3Dy%3B z"},
      {"Loc=7;Note=typed by hand;Lock=0", "Loc=2001;Note=typed by hand;Lock=0"},
  };
  for (const PhaseHook& h : PhaseHooks()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(h.name) + ": \"" + c.before + "\"");
      hostsdk::Stream stream = StreamOf({"7", "3", "", "", c.before});
      // Tag 42 stands for a value from elsewhere; the hook must replace it with 2001 along with
      // the text.
      stream.values.SetAt(1, "7", 42);  // the user's own entry
      EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), 1);
      EXPECT_EQ(stream.Value(kTotal), "3.000000");
      EXPECT_EQ(stream.Tag(kTotal), 2001u);
      EXPECT_EQ(stream.Facets(kTotal), c.after);
    }
  }
}

TEST_F(MassBalance, SecondRecomputationLeavesOneLocFacet) {
  for (const PhaseHook& h : PhaseHooks()) {
    SCOPED_TRACE(h.name);
    hostsdk::Stream stream = StreamOf({"7", "3", "", "", "Loc=2006;Src=user"});
    EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), 1);
    // Changes the liquid flow from 3 to 4 through the host, which puts the total of 3.000000
    // written by the first call out of balance again.
    ASSERT_TRUE(list2_add_slot_value(&stream.names, &stream.values, kLiquid, "4", 0));
    EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), 1);
    EXPECT_EQ(stream.Value(kTotal), "4.000000");
    EXPECT_EQ(stream.Facets(kTotal), "Loc=2001;Src=user");
    // Now in balance: a third call has nothing to do.
    EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), 0);
  }
}

// A missing total counts as 0, so phases of 3 are out of balance and the write is tried. The
// unchanged snapshot shows that no slot was added and that the marker was not touched after the
// refusal.
TEST_F(MassBalance, RefusedWriteShowsOneMessageAndKeepsTheMarker) {
  struct Case {
    const char* label;
    Flows flows;
  };
  const Case cases[] = {
      {"locked total", {"7", "3", "", "", "Lock=1;Loc=2006"}},
      {"no total slot", {nullptr, "3", "", ""}},
  };
  for (const PhaseHook& h : PhaseHooks()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(h.name) + ": " + c.label);
      ScriptedBoxes boxes;
      hostsdk::Stream stream = StreamOf(c.flows);
      const Snapshot before = SnapshotOf(stream);
      EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), 0);
      EXPECT_EQ(SnapshotOf(stream), before);
      ASSERT_EQ(boxes.Shown().size(), 1u);
      EXPECT_EQ(boxes.Shown()[0].text, kWriteFailed);
      EXPECT_EQ(boxes.Shown()[0].type, static_cast<unsigned>(MB_OK));
      EXPECT_EQ(boxes.Shown()[0].helpContext, 0u);
    }
  }
}

// A marker that cannot be stored is passed over: the value stands, no
// message, result 1.
TEST_F(MassBalance, UnstorableMarkerStillGivesOne) {
  // The fault is used only when inject is true; the malformed facets need none, and their rows
  // fill the field with kCount.
  struct Case {
    const char* label;
    const char* facets;
    bool inject;
    hostsdk::Fault fault;
  };
  const Case cases[] = {
      {"malformed blob", "no equals sign", false, hostsdk::Fault::kCount},
      {"malformed escape", "Loc=2006;Note=%G1", false, hostsdk::Fault::kCount},
      {"no index for the total", "Loc=2006", true, hostsdk::Fault::kGetIndex},
      {"blob refuses the facet", "Loc=2006", true, hostsdk::Fault::kAddValueToFacetBlob},
      {"facet not valid", "Loc=2006", true, hostsdk::Fault::kFacetValid},
      {"facet list refuses the blob", "Loc=2006", true, hostsdk::Fault::kSetAt},
  };
  for (const PhaseHook& h : PhaseHooks()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(h.name) + ": " + c.label);
      ScriptedBoxes boxes;
      hostsdk::Stream stream = StreamOf({"7", "3", "", "", c.facets});
      if (c.inject) hostsdk::InjectFault(c.fault);
      EXPECT_EQ(h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr), 1);
      // Cleared before the checks, so that they read the stream with no fault in force.
      hostsdk::ClearFaults();
      EXPECT_EQ(stream.Value(kTotal), "3.000000");
      EXPECT_EQ(stream.Tag(kTotal), 2001u);
      // The old facets must be left whole: a marker that fails halfway may not leave a partly
      // changed text.
      EXPECT_EQ(stream.Facets(kTotal), c.facets);
      EXPECT_TRUE(boxes.Shown().empty());
    }
  }
}

// Without a facet list there is nowhere to put the marker, but the total is still written and the
// result is 1.
TEST_F(MassBalance, NoFacetListStillWritesTheTotal) {
  for (const PhaseHook& h : PhaseHooks()) {
    SCOPED_TRACE(h.name);
    hostsdk::Stream stream = StreamOf({"7", "3", "", ""});
    EXPECT_EQ(h.hook(&stream.names, &stream.values, nullptr, h.slot, nullptr), 1);
    EXPECT_EQ(stream.Value(kTotal), "3.000000");
    EXPECT_EQ(stream.Facets(kTotal), "");
  }
}

// The hooks keep nothing between calls: callers on several threads, each with
// its own stream, never see one another's numbers.
TEST_F(MassBalance, ConcurrentCallersOnOwnStreamsDoNotInterfere) {
  // Resolved here, so the module is loaded before any thread starts.
  const std::vector<PhaseHook> hooks = PhaseHooks();
  // The threads count failures instead of asserting, and the one check is made after they have
  // ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&hooks, &wrong, t] {
      for (int i = 0; i < 500; ++i) {
        // Thread t uses t * 1000 to t * 1000 + 499, so no two threads share a number and a
        // mixed-up total shows. The ".5" keeps the first flow, 0.5, out of balance with the total
        // of 0.
        const std::string liquid = std::to_string(t * 1000 + i) + ".5";
        hostsdk::Stream stream = StreamOf({"0", liquid.c_str(), "", ""});
        const PhaseHook& h = hooks[static_cast<size_t>(i) % hooks.size()];
        // Turns through the three hooks by i, so different hooks can overlap in time. Five zeros
        // complete the six places: "1003.5" must become "1003.500000".
        if (h.hook(&stream.names, &stream.values, &stream.facets, h.slot, nullptr) != 1 ||
            stream.Value(kTotal) != liquid + "00000" || stream.Facets(kTotal) != "Loc=2001") {
          ++wrong;
        }
      }
    });
  }
  // The threads hold references to hooks and wrong, so they must end before those go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace tolvik_test
