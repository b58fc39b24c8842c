// tolvik-host run as a process on real stream files: what a person types is
// checked against what the slot holds before anything is stored (refusals
// that leave the file byte for byte and call no hook, the same texts stored
// by --raw, the valid edits that pass as before), and `convert`, which
// rewrites a slot's number in other units.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/stream_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::HostRun;
using tolvik_test::RunHost;

json Slot(const std::string& name, const std::string& value, uint64_t tag = 0, const std::string& facets = "") {
  return json{{"name", name}, {"value", value}, {"tag", tag}, {"facets", facets}};
}

bool OneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

class CheckedEditTest : public tolvik_test::StreamFileTest {
 protected:
  // A fresh copy of the shipped sample stream (every slot empty with its
  // units: F, psig, lb/h, cP, ...).
  std::string Sample(const std::string& name = "s.json") {
    const std::string path = P(name);
    fs::remove(path);
    fs::copy_file(TOLVIK_SAMPLE_STREAM, path);
    return path;
  }
  std::string StreamOf(const std::string& name, const std::vector<json>& slots) {
    tolvik_test::WriteFile(P(name), json{{"stream", "S-1"}, {"slots", slots}}.dump(2));
    return P(name);
  }
  static json SlotIn(const std::string& path, const std::string& slot) {
    const json doc = json::parse(Read(path));
    for (const json& s : doc["slots"])
      if (s["name"] == slot) return s;
    return json();
  }
  static std::vector<std::string> SetArgs(const std::string& path, const std::vector<std::string>& entry) {
    std::vector<std::string> args = {"set", path};
    args.insert(args.end(), entry.begin(), entry.end());
    return args;
  }
};

// Each text a person may get wrong, as the command line takes it: SLOT VALUE
// [UNITS]; what the refusal says; and what --raw stores instead.
struct Refused {
  std::vector<std::string> entry;
  std::vector<std::string> says;
  std::string raw;
};

const std::vector<Refused> kRefused = {
    {{"PRESSURE", "5", "psigg"}, {"\"psigg\" are not units of pressure", "(unknown units \"psigg\")", "closest: psig"},
     "5\npsigg"},
    {{"PRESSURE", "5", "furlongs"},
     {"\"furlongs\" are not units of pressure", "(cannot convert \"furlongs\" into \"Pa\")", "closest: "},
     "5\nfurlongs"},
    {{"TEMPERATURE", "abc"}, {"holds a temperature: \"abc\" is not a number", "such as 25, -4.5 or 1.5e3"}, "abc\nF"},
    {{"TEMPERATURE", "inf"}, {"\"inf\" is not a number"}, "inf\nF"},
    {{"TEMPERATURE", "-"}, {"\"-\" is not a number"}, "-\nF"},
    {{"VAPOR MASS FLOW", "1500 kg/h"},
     {"holds a mass flow: \"1500 kg/h\" has its units in the value; give the number and the units apart: "
      "tolvik-host set ",
      " \"VAPOR MASS FLOW\" 1500 kg/h\n"},
     "1500 kg/h\nlb/h"},
    {{"TEMPERATURE", "25C"}, {"\"25C\" has its units in the value", "tolvik-host set ", " TEMPERATURE 25 C\n"}, "25C\nF"},
    {{"LIQUID VISCOSITY", "0.89 Btu/(lb*F)"}, {" \"LIQUID VISCOSITY\" 0.89 \"Btu/(lb*F)\"\n"}, "0.89 Btu/(lb*F)\ncP"},
    {{"TEMPERATURE", "1,5"}, {"\"1,5\" is not a number (the host reads a decimal point, not a comma); write 1.5\n"},
     "1,5\nF"},
    {{"VAPOR MASS FLOW", "1,500"},
     {"\"1,500\" is not a number, and its comma reads two ways; write 1500 if it separates thousands, or 1.5 if it "
      "is a decimal comma\n"},
     "1,500\nlb/h"},
    {{"LIQUID MASS FLOW", "-1,500,000"}, {"(the host reads no thousands separators); write -1500000\n"},
     "-1,500,000\nlb/h"},
    {{"PRESSURE", "1.013,25", "bar"}, {"\"1.013,25\" is not a number", "write 1013.25\n"}, "1.013,25\nbar"},
    {{"PRESSURE", "1,2,3"}, {"\"1,2,3\" is not a number (the host reads a decimal point, not a comma)"}, "1,2,3\npsig"},
    {{"TEMPERATURE", "25", ""}, {"the units are blank; give units of temperature such as K, C, degC"}, "25\n"},
    {{"LIQUID VISCOSITY", "1", "cSt"}, {"\"cSt\" are not units of viscosity (cannot convert \"cSt\" into \"Pa*s\")"},
     "1\ncSt"},
    // A value with a line feed is a whole value text: its units count as given.
    {{"PRESSURE", "5\nfurlongs"}, {"\"furlongs\" are not units of pressure"}, "5\nfurlongs"},
};

TEST_F(CheckedEditTest, WrongTextsAreRefusedLeavingTheFileAndCallingNoHook) {
  for (const Refused& c : kRefused) {
    const std::string s = Sample();
    const std::string before = Read(s);
    for (const bool asJson : {false, true}) {
      std::vector<std::string> args = SetArgs(s, c.entry);
      if (asJson) args.insert(args.begin(), {"--json", "--trace", "--answer", "yes"});
      HostRun run = RunHost(args);
      SCOPED_TRACE(c.entry[0] + " " + c.entry[1] + (asJson ? " --json" : ""));
      EXPECT_EQ(run.status, 2);
      EXPECT_TRUE(OneLine(run.err)) << run.err;
      EXPECT_EQ(run.err.rfind("tolvik-host: " + s + ": slot \"" + c.entry[0] + "\"", 0), 0u) << run.err;
      for (const std::string& part : c.says) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
      // Nothing shown of an edit or a hook: neither ran.
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Read(s), before);
      // Refused before the stream's lock was taken.
      EXPECT_FALSE(fs::exists(P(".s.json.lock")));
    }
  }
}

TEST_F(CheckedEditTest, RawStoresTheSameTextsAsGivenAndCallsTheHook) {
  for (const Refused& c : kRefused) {
    const std::string s = Sample();
    std::vector<std::string> args = SetArgs(s, c.entry);
    args.insert(args.begin(), {"--json", "--answer", "yes"});
    args.push_back("--raw");
    HostRun run = RunHost(args);
    SCOPED_TRACE(c.entry[0] + " " + c.entry[1]);
    ASSERT_EQ(run.status, 0) << run.err;
    const json outcome = json::parse(run.out);
    EXPECT_EQ(outcome["edit"]["after"]["value"], c.raw);
    EXPECT_EQ(outcome["edit"]["after"]["facets"], "Loc=2000");
    EXPECT_EQ(SlotIn(s, c.entry[0])["value"], c.raw);
    // The slot's hook ran on the odd text as on any other (the viscosity has none).
    EXPECT_EQ(outcome["hook"].is_null(), c.entry[0] == "LIQUID VISCOSITY") << outcome["hook"];
  }
  // What cannot be stored at all stays refused.
  const std::string s = Sample();
  const std::string before = Read(s);
  for (const auto& [entry, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"TEMPERATUR", "5"}, "the stream has no slot \"TEMPERATUR\""},
           {{"TEMPERATURE", "5", "\xb0" "C"}, "the units text is not valid UTF-8"}}) {
    std::vector<std::string> args = SetArgs(s, entry);
    args.push_back("--raw");
    HostRun run = RunHost(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    EXPECT_EQ(Read(s), before);
  }
  // --raw belongs to set.
  HostRun run = RunHost({"call", s, "TempUpdate", "--raw"});
  EXPECT_EQ(run.status, 2);
}

TEST_F(CheckedEditTest, ValidEditsPassAsBefore) {
  struct Case {
    std::vector<std::string> entry;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {{"TEMPERATURE", "-40", "F"}, "-40\nF"},
      {{"TEMPERATURE", "-.5"}, "-.5\nF"},  // the slot's units kept
      {{"TEMPERATURE", "+25"}, "+25\nF"},
      {{"TEMPERATURE", " 25\t"}, " 25\t\nF"},
      {{"TEMPERATURE", "1.5e3", "C"}, "1.5e3\nC"},
      {{"PRESSURE", "-1E-3", "barg"}, "-1E-3\nbarg"},
      {{"PRESSURE", "5."}, "5.\npsig"},
      {{"TEMPERATURE", ""}, "\nF"},                  // empty: cleared, units kept
      {{"TEMPERATURE", "", "C"}, "\nC"},             // empty with new units
      {{"PRESSURE", "14.7", " psia "}, "14.7\n psia "},  // units as given; blanks around them are no part of them
      {{"PRESSURE", "2", "kPag"}, "2\nkPag"},
      {{"PRESSURE", "1013", "hPa"}, "1013\nhPa"},    // not offered, but a pressure
      {{"LIQUID MASS DENSITY", "8.3", "lb/gal"}, "8.3\nlb/gal"},
      {{"LIQUID VISCOSITY", "1", "P"}, "1\nP"},
      {{"TEMPERATURE", "25\nC"}, "25\nC"},           // a whole value text
      {{"DESCRIPTION", "1,500 kg/h"}, "1,500 kg/h"},  // a text slot takes any text
      {{"DESCRIPTION", "abc", "not units"}, "abc\nnot units"},
      {{"PRIMARY FLUID COMPONENT", "NO SUCH, COMPONENT"}, "NO SUCH, COMPONENT"},
  };
  for (const Case& c : cases) {
    const std::string s = Sample();
    HostRun run = RunHost(SetArgs(s, c.entry));
    SCOPED_TRACE(c.entry[0] + " " + c.entry[1]);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SlotIn(s, c.entry[0])["value"], c.stored);
  }

  // Units kept from the slot are not checked, nor are slots outside the
  // table of slot kinds, which hold text.
  const std::string odd = StreamOf("odd.json", {Slot("PRESSURE", "\nfurlongs"), Slot("VAPOR FRACTION", "")});
  ASSERT_EQ(RunHost({"set", odd, "PRESSURE", "5"}).status, 0);
  EXPECT_EQ(SlotIn(odd, "PRESSURE")["value"], "5\nfurlongs");
  ASSERT_EQ(RunHost({"set", odd, "VAPOR FRACTION", "0,5"}).status, 0);
  EXPECT_EQ(SlotIn(odd, "VAPOR FRACTION")["value"], "0,5");
}

TEST_F(CheckedEditTest, FilesThatAlreadyHoldSuchTextsLoadShowAndEditAsBefore) {
  const std::vector<json> slots = {Slot("TEMPERATURE", "abc\nF", 0, "Loc=2000"), Slot("PRESSURE", "5\npsigg"),
                                   Slot("VAPOR MASS FLOW", "1500 kg/h\nlb/h"), Slot("LIQUID MASS FLOW", "1,5\nlb/h"),
                                   Slot("DESCRIPTION", "")};
  const std::string s = StreamOf("held.json", slots);
  HostRun run = RunHost({"show", s});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("psigg"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1500 kg/h"), std::string::npos) << run.out;
  ASSERT_EQ(RunHost({"set", s, "DESCRIPTION", "kept"}).status, 0);
  for (const json& slot : slots) {
    if (slot["name"] != "DESCRIPTION") {
      EXPECT_EQ(SlotIn(s, slot["name"]), slot);
    }
  }
  // And a hook reads them as it always did.
  run = RunHost({"--json", "call", s, "TotMassFlowUpdate"});
  ASSERT_EQ(run.status, 0) << run.err;
}

// `convert STREAM SLOT UNITS`: the number rewritten in the new units, the
// value tag and the facet blob kept, no hook called.
TEST_F(CheckedEditTest, ConvertRewritesTheNumberAndKeepsTagsAndMarkers) {
  struct Case {
    std::vector<json> slots;
    std::string slot, units;
    std::vector<std::pair<std::string, std::string>> after;  // slot, value text
  };
  const std::vector<json> massFlows = {Slot("TOTAL MASS FLOW", "1000.000000\nlb/h", 2001, "Loc=2001"),
                                       Slot("LIQUID MASS FLOW", "600\nlb/h", 0, "Loc=2000"),
                                       Slot("VAPOR MASS FLOW", "400\nlb/h\n", 0, "Loc=2000"),  // as a hook writes
                                       Slot("SOLID MASS FLOW", "\nlb/h"), Slot("TEMPERATURE", "77\nF", 0, "Loc=2006")};
  const std::vector<Case> cases = {
      {{Slot("TEMPERATURE", "77\nF", 0, "Loc=2006")}, "TEMPERATURE", "C", {{"TEMPERATURE", "25\nC"}}},
      {{Slot("TEMPERATURE", "100\nF", 7, "Loc=2000;Note=x")}, "TEMPERATURE", "C", {{"TEMPERATURE", "37.7777777778\nC"}}},
      {{Slot("TEMPERATURE", "-40\nC")}, "TEMPERATURE", "degF", {{"TEMPERATURE", "-40\ndegF"}}},
      {{Slot("TEMPERATURE", "32\nF")}, "TEMPERATURE", "C", {{"TEMPERATURE", "0\nC"}}},
      {{Slot("TEMPERATURE", "\nF")}, "TEMPERATURE", "K", {{"TEMPERATURE", "\nK"}}},  // no number: the units only
      {{Slot("PRESSURE", "0\npsig", 0, "Loc=2006")}, "PRESSURE", "kPa", {{"PRESSURE", "101.325\nkPa"}}},
      {{Slot("PRESSURE", "14.7\npsia")}, "PRESSURE", "psig", {{"PRESSURE", "0.0040512245\npsig"}}},
      {{Slot("PRESSURE", "1\nbarg")}, "PRESSURE", "bara", {{"PRESSURE", "2.01325\nbara"}}},
      {{Slot("PRESSURE", "101.325\nkPa")}, "PRESSURE", " kPag ", {{"PRESSURE", "0\nkPag"}}},
      {{Slot("LIQUID VISCOSITY", "0.89\ncP")}, "LIQUID VISCOSITY", "Pa*s", {{"LIQUID VISCOSITY", "0.00089\nPa*s"}}},
      // One mass flow converts all four, and nothing else.
      {massFlows,
       "VAPOR MASS FLOW",
       "kg/h",
       {{"TOTAL MASS FLOW", "453.59237\nkg/h"},
        {"LIQUID MASS FLOW", "272.155422\nkg/h"},
        {"VAPOR MASS FLOW", "181.436948\nkg/h"},
        {"SOLID MASS FLOW", "\nkg/h"}}},
      // Already in those units: left as it is, its text too.
      {{Slot("TEMPERATURE", "25.000000\nC", 0, "Loc=2006")}, "TEMPERATURE", "C", {}},
  };
  for (const Case& c : cases) {
    const std::string s = StreamOf("c.json", c.slots);
    SCOPED_TRACE(c.slot + " into " + c.units);
    HostRun run = RunHost({"convert", s, c.slot, c.units});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("(slotName "), std::string::npos) << run.out;  // no "hook NAME (slotName ...)" line
    EXPECT_NE(run.out.find(c.after.empty() ? "nothing changed" : "saved "), std::string::npos) << run.out;
    for (const json& before : c.slots) {
      json expected = before;
      for (const auto& [slot, value] : c.after)
        if (before["name"] == slot) expected["value"] = value;
      EXPECT_EQ(SlotIn(s, before["name"]), expected);  // the tag and facets as they were
    }
  }

  // As JSON: no hook, and each converted slot before and after.
  const std::string s = StreamOf("m.json", massFlows);
  HostRun run = RunHost({"--json", "--trace", "convert", s, "SOLID MASS FLOW", "t/h"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json outcome = json::parse(run.out);
  EXPECT_EQ(outcome["command"], "convert");
  EXPECT_TRUE(outcome["hook"].is_null());
  EXPECT_FALSE(outcome.contains("trace"));
  EXPECT_EQ(outcome["changes"], json::array());
  EXPECT_EQ(outcome["conversion"]["slot"], "SOLID MASS FLOW");
  EXPECT_EQ(outcome["conversion"]["units"], "t/h");
  ASSERT_EQ(outcome["conversion"]["slots"].size(), 4u);
  EXPECT_EQ(outcome["conversion"]["slots"][0]["before"], massFlows[0]);
  EXPECT_EQ(outcome["conversion"]["slots"][0]["after"]["value"], "0.45359237\nt/h");
  EXPECT_EQ(outcome["saved"], true);
}

TEST_F(CheckedEditTest, ConvertRefusesWhatItCannotConvertAndLeavesTheFile) {
  struct Case {
    std::vector<json> slots;
    std::string slot, units;
    std::vector<std::string> says;
  };
  const std::vector<json> stream = {Slot("TEMPERATURE", "77\nF"), Slot("DESCRIPTION", "feed"),
                                    Slot("PRESSURE", "abc\npsig"), Slot("LIQUID VISCOSITY", "5"),
                                    Slot("VAPOR VISCOSITY", "5\nfurlongs")};
  const std::vector<json> flows = {Slot("TOTAL MASS FLOW", "3\nlb/h"), Slot("LIQUID MASS FLOW", "3\nlb/h"),
                                   Slot("SOLID MASS FLOW", "1,5\nlb/h")};
  const std::vector<json> locked = {Slot("TOTAL MASS FLOW", "3\nlb/h"), Slot("LIQUID MASS FLOW", "3\nlb/h"),
                                    Slot("SOLID MASS FLOW", "0\nlb/h", 0, "Lock=1")};
  const std::vector<Case> cases = {
      {stream, "TEMPERATURE", "Cc", {"\"Cc\" are not units of temperature (unknown units \"Cc\"); closest: C"}},
      {stream, "TEMPERATURE", "bar", {"\"bar\" are not units of temperature (cannot convert \"bar\" into \"K\")"}},
      {stream, "TEMPERATURE", "", {"the units are blank"}},
      {stream, "DESCRIPTION", "C", {"slot \"DESCRIPTION\" holds text, not a quantity"}},
      {stream, "TEMPERATUR", "C", {"the stream has no slot \"TEMPERATUR\"; closest: \"TEMPERATURE\""}},
      {stream, "PRESSURE", "kPa", {"slot \"PRESSURE\" holds \"abc\", which is not a number; nothing was converted"}},
      {stream, "LIQUID VISCOSITY", "cP", {"holds the number \"5\" without units"}},
      {stream, "VAPOR VISCOSITY", "cP", {"holds \"5 furlongs\", which the units service cannot convert into \"cP\" (cannot convert"}},
      {flows, "LIQUID MASS FLOW", "kg/h", {"slot \"SOLID MASS FLOW\" holds \"1,5\"", "nothing was converted"}},
      {locked, "TOTAL MASS FLOW", "kg/h", {"slot \"SOLID MASS FLOW\": the host list refused", "nothing was converted"}},
  };
  for (const Case& c : cases) {
    const std::string s = StreamOf("r.json", c.slots);
    const std::string before = Read(s);
    SCOPED_TRACE(c.slot + " into " + c.units);
    HostRun run = RunHost({"convert", s, c.slot, c.units});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_EQ(run.err.rfind("tolvik-host: " + s + ": ", 0), 0u) << run.err;
    for (const std::string& part : c.says) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Read(s), before);
  }
  EXPECT_EQ(RunHost({"convert", P("r.json"), "TEMPERATURE"}).status, 2);  // UNITS is required
}

}  // namespace
