// tolvik-host run as a process: its commands, its refusals of bad stream
// files, how message boxes are answered, its JSON and trace output, and saves
// that cannot complete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/temp_dir.h"
#include "tolvik/store_conventions.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::HostRun;
using tolvik_test::HostRunOptions;
using tolvik_test::RunHost;
using tolvik_test::RunHostOnTerminal;

// Compared byte for byte with the program's output, so the two spaces after the full stop belong
// to the text. The terminal, --answer, JSON and demo tests share this one copy.
const char kBaseStreamQuestion[] =
    "It is not recommended to change the base stream slot.  Do you wish to continue with this change?";
const char kMassBalanceWarning[] =
    "Warning!  The total mass flow value specified is not in mass balance with the values given for "
    "the Liquid, Solid, and Vapor Mass Flows.";

// A liquid and a vapor component, with SI defaults so that conversions show.
const char kStoreSource[] = R"(# components for the driver tests
[WATER - Default]
VAPOR FRACTION = 0
SOLID FRACTION = 0
TEMPERATURE = 25 C
PRESSURE = 101.325 kPa
LIQUID MASS DENSITY = 997 kg/m3
LIQUID MASS FLOW = 1000 kg/h
LIQUID VISCOSITY = 0.00089 Pa*s
SOURCE = Test figures, rounded

[Vapor]
VAPOR FRACTION = 1
SOLID FRACTION = 0

[NITROGEN - Default]
inherits = Vapor
TEMPERATURE = 25 C
VAPOR MASS FLOW = 500 kg/h
VAPOR VISCOSITY = 0.0178 cP
)";

// Builds a slot in the form used both by the stream file and by the "before" and "after" objects
// of the JSON output, so one helper serves for input and for expectations. The value holds text
// and units parted by a newline: "25\nC" is 25 in C, "\nF" is an empty value whose units are F.
// The tag is unsigned 64-bit so that 18446744073709551615 passes through unchanged.
json Slot(const std::string& name, const std::string& value, uint64_t tag = 0,
          const std::string& facets = "") {
  return json{{"name", name}, {"value", value}, {"tag", tag}, {"facets", facets}};
}

bool IsValidUtf8Text(const std::string& text) {
  // dump() with its default settings throws a json::exception on a byte sequence that is not
  // UTF-8. The written text itself is of no interest, hence the cast to void.
  try {
    (void)json(text).dump();  // nlohmann refuses to write a string that is not UTF-8
    return true;
  } catch (const json::exception&) {
    return false;
  }
}

// True when the first newline is also the last character: "a\n" passes, while "a", "a\nb\n" and ""
// do not. The empty() test must come first, since back() on an empty string is undefined.
bool OneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

// Each test gets its own fixture object and with it its own scratch directory, so tests share no
// files. The pattern is to write a stream with Stream(), run the program as a child process, then
// look at its exit status and output and read the file back with Saved() or Read().
class DriverTest : public ::testing::Test {
 protected:
  // googletest calls TearDown even when an ASSERT ended the test early. A directory that a test
  // made read-only is therefore writable again before scratch_ is destroyed.
  void TearDown() override { chmod(dir_.c_str(), 0700); }

  std::string P(const std::string& name) const { return scratch_.File(name); }
  void Write(const std::string& name, const std::string& text) const { tolvik_test::WriteFile(P(name), text); }
  static std::string Read(const std::string& path) { return tolvik_test::ReadFile(path); }
  // Writes a stream file of slots and returns its path.
  std::string Stream(const std::string& name, const std::vector<json>& slots) const {
    // The stream name is fixed as S-1, which the show test expects in its heading. Loops call this
    // again with the same file name to start each case from a fresh stream.
    Write(name, json{{"stream", "S-1"}, {"slots", slots}}.dump(2));
    return P(name);
  }
  // Parses the file anew at each call, so the result is what is on disk and not what the program
  // printed. A slot that is not there gives a null json: comparing its "value" with a text then
  // fails the check, while get<std::string>() on it throws.
  json Saved(const std::string& path, const std::string& slot) const {
    const json doc = json::parse(Read(path));
    // doc is const, and operator[] on a const json must not be given a key that is missing. The
    // file therefore has to hold "slots", and each slot a "name".
    for (const json& s : doc["slots"])
      if (s["name"] == slot) return s;
    return json();
  }
  // Writes kStoreSource and has the program itself build the store from it, returning the
  // directory for --cache-dir. The check is an EXPECT because ASSERT macros need a function that
  // returns void; after a failed build the caller still goes on with the path.
  std::string BuildStore() const {
    Write("store.src", kStoreSource);
    HostRun run = RunHost({"defprop", "build", P("store.src"), P("cache")});
    EXPECT_EQ(run.status, 0) << run.err;
    return P("cache");
  }
  // The line of a table that starts with text.
  static std::string LineStarting(const std::string& out, const std::string& text) {
    std::istringstream lines(out);
    // rfind with position 0 can match at the start of the line and nowhere else, which makes it a
    // prefix test. The first such line wins, so a text that begins several lines finds the
    // uppermost. The result is "" when no line matches.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(text, 0) == 0) return line;
    return "";
  }

  tolvik_test::TempDir scratch_;
  // Has to stay below scratch_: members are initialized in the order of their declaration, and
  // this reference is taken from scratch_.
  const std::string& dir_ = scratch_.path();
};

TEST_F(DriverTest, ShowPrintsValuesUnitsTagsAndNamedLocationMarkers) {
  // The cells are looked for anywhere in the slot's line, so neither their column nor their order
  // is checked here.
  struct Row {
    json slot;
    std::vector<std::string> cells;
  };
  // The number after Loc= is shown with a name where it has one: 2000 user, 2001 computed, 2005
  // cleared, 2006 defaulted. 2003 stands for the numbers without a name, and the tag beside it is
  // the largest 64-bit value. BASE STREAM has no units, no tag and no marker.
  const std::vector<Row> rows = {
      {Slot("TEMPERATURE", "25\nC", 0, "Loc=2006"), {"25", "C", "2006 defaulted"}},
      {Slot("TOTAL MASS FLOW", "10.000000\nlb/h", 2001, "Loc=2001"), {"10.000000", "lb/h", "2001", "2001 computed"}},
      {Slot("LIQUID VISCOSITY", "\ncP", 0, "Loc=2005"), {"cP", "2005 cleared"}},
      {Slot("PRESSURE", "3\npsig", 0, "Loc=2000"), {"3", "psig", "2000 user"}},
      {Slot("DESCRIPTION", "feed", 18446744073709551615ull, "Loc=2003"), {"feed", "18446744073709551615", "2003"}},
      {Slot("BASE STREAM", "S-0"), {"S-0"}},
  };
  std::vector<json> slots;
  for (const Row& r : rows) slots.push_back(r.slot);
  HostRun run = RunHost({"show", Stream("s.json", slots)});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const Row& r : rows) {
    std::string line = LineStarting(run.out, r.slot["name"]);
    ASSERT_FALSE(line.empty()) << r.slot["name"] << "\n" << run.out;
    for (const std::string& cell : r.cells) EXPECT_NE(line.find(cell), std::string::npos) << line << " lacks " << cell;
  }
  // A named marker prints as number, space, name, as in "2006 defaulted". The missing "2003 "
  // therefore shows that no name follows, and also that the line is not padded with spaces after
  // its last cell.
  EXPECT_EQ(LineStarting(run.out, "DESCRIPTION").find("2003 "), std::string::npos) << "2003 has no name";
  EXPECT_EQ(LineStarting(run.out, "stream "), "stream S-1 (6 slots)");

  // A second stream with a single slot checks that the heading says "1 slot" and not "1 slots".
  run = RunHost({"show", Stream("one.json", {Slot("BASE STREAM", "S-0")})});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LineStarting(run.out, "stream "), "stream S-1 (1 slot)");
}

TEST_F(DriverTest, BadStreamFilesAreRefusedAndLeftByteForByte) {
  // Every refusal of the file's text is a case of the parser's table
  // (tests/edit/stream_text_test.cc); here the program's part: set and show
  // both refuse, with one line naming the file, exit 2, the file untouched.
  const std::string good = R"("name": "TEMPERATURE", "value": "\nF", "facets": "")";
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  };
  // The shared text good lacks the braces and the tag, so each case can add its own. In the last
  // one "name": "A" stands before the "name" within good, which makes the key appear twice; the
  // message then calls the slot by the first name, A, and counts slots from 1.
  const std::vector<Case> cases = {
      {"truncated", R"({"stream": "S", "slots": [)", "not valid JSON"},
      {"negative tag", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": -1}]})", "\"TEMPERATURE\": field \"tag\" is negative"},
      {"name twice in a slot", R"({"stream": "S", "slots": [{"name": "A", )" + good + R"(, "tag": 0}]})",
       ": slot 1 \"A\": duplicate key \"name\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Write("bad.json", c.text);
    // Both commands run on the same file, since set also has to refuse while reading, before it
    // gets as far as the edit. The file is compared after each run, so a change made by the first
    // one would not go unseen.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--answer", "yes", "set", P("bad.json"), "TEMPERATURE", "5"},
          std::vector<std::string>{"show", P("bad.json")}}) {
      HostRun run = RunHost(args);
      EXPECT_EQ(run.status, 2);
      EXPECT_TRUE(OneLine(run.err)) << run.err;
      EXPECT_NE(run.err.find(P("bad.json") + ": "), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(Read(P("bad.json")), c.text);
    }
  }
}

TEST_F(DriverTest, SetStoresTheEditAsUserEnteredAndCallsTheSlotsHook) {
  // The starting tags 7 and 9 and the marker Loc=2006 are there to be replaced. Note=kept is a
  // facet the program has no part in, and it has to outlive the edit.
  const std::string s = Stream("s.json", {Slot("TOTAL MASS FLOW", "\nlb/h", 7, "Loc=2006"),
                                          Slot("LIQUID MASS FLOW", "1\nlb/h", 9, "Note=kept"),
                                          Slot("TEMPERATURE", "\nF"), Slot("MOLECULAR WEIGHT", "18")});
  HostRun run = RunHost({"set", s, "LIQUID MASS FLOW", "2.5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("hook LiqMassFlowUpdate"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("result 1"), std::string::npos) << run.out;
  // The text output shows the newline between value and units as a backslash and an n, hence the
  // doubled backslash here. The total is 2.5 because the stream has no solid or vapor flow to add,
  // and it is printed with six decimals.
  EXPECT_NE(run.out.find("after:  value \"2.500000\\nlb/h\", tag 2001, facets \"Loc=2001\""), std::string::npos)
      << run.out;

  json liquid = Saved(s, "LIQUID MASS FLOW");
  EXPECT_EQ(liquid["value"], "2.5\nlb/h");  // the slot's units kept
  // The typed value gets tag 0 and Loc=2000, whereas the total worked out by the hook below gets
  // 2001 for both. That is how an entry of the user is told from a computed one.
  EXPECT_EQ(liquid["tag"], 0);
  EXPECT_NE(liquid["facets"].get<std::string>().find("Note=kept"), std::string::npos);
  EXPECT_NE(liquid["facets"].get<std::string>().find("Loc=2000"), std::string::npos);
  json total = Saved(s, "TOTAL MASS FLOW");
  EXPECT_EQ(total["value"], "2.500000\nlb/h");
  EXPECT_EQ(total["tag"], 2001);
  EXPECT_EQ(total["facets"], "Loc=2001");

  // Units given replace the slot's; a slot without a hook is only stored.
  run = RunHost({"set", s, "TEMPERATURE", "80", "C"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Saved(s, "TEMPERATURE")["value"], "80\nC");
  EXPECT_NE(run.out.find("hook TempUpdate"), std::string::npos);
  run = RunHost({"set", s, "MOLECULAR WEIGHT", "28"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Saved(s, "MOLECULAR WEIGHT")["value"], "28");
  // The blank after "hook" matters. A hook that ran is reported as "hook TempUpdate", while the
  // "has no hook" expected on the next line also holds the word and would fail this check if it
  // were searched without the blank.
  EXPECT_EQ(run.out.find("hook "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("has no hook"), std::string::npos) << run.out;
}

TEST_F(DriverTest, SetRefusesEditsTheHostCannotMakeAndLeavesTheFile) {
  struct Case {
    std::string slot;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"TEMPERATUR", "no slot \"TEMPERATUR\"; closest: \"TEMPERATURE\""},  // never added
      {"PRESSURE", "the host list refused the new value"},                  // Lock=1
      {"TOTAL MASS FLOW", "cannot take a location marker"},                 // malformed blob
  };
  // One stream serves the three cases: a good slot for the misspelt name to come close to, a slot
  // locked by its facets, and a slot whose facets are not well formed.
  const std::string s = Stream("s.json", {Slot("TEMPERATURE", "\nF"), Slot("PRESSURE", "\npsig", 0, "Lock=1"),
                                          Slot("TOTAL MASS FLOW", "", 0, "broken")});
  // Read once, before the loop. As each refusal has to leave the file alone, each case starts from
  // the same bytes and is compared with them.
  const std::string before = Read(s);
  for (const Case& c : cases) {
    HostRun run = RunHost({"--answer", "yes", "set", s, c.slot, "5"});
    EXPECT_EQ(run.status, 2) << c.slot;
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Read(s), before);
  }
}

TEST_F(DriverTest, CallRunsTheNamedHookOnTheStreamAsItIs) {
  // The total of 10 is wrong on purpose: liquid 4, vapor 5 and an empty solid flow make 9.
  // TotMassFlowUpdate compares the total with its parts and so must raise the warning.
  const std::string s = Stream("s.json", {Slot("TOTAL MASS FLOW", "10"), Slot("LIQUID MASS FLOW", "4"),
                                          Slot("VAPOR MASS FLOW", "5"), Slot("SOLID MASS FLOW", "")});
  HostRun run = RunHost({"call", s, "TotMassFlowUpdate"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(std::string("message box [OK]: \"") + kMassBalanceWarning + "\""), std::string::npos)
      << run.out;
  // An OK box leaves nothing to choose, so it is acknowledged without --answer or a terminal, and
  // the run still exits with 0.
  EXPECT_NE(run.out.find("answer: OK (acknowledged)"), std::string::npos);
  EXPECT_NE(run.out.find("result 0"), std::string::npos);
  EXPECT_NE(run.out.find("no slot changed"), std::string::npos);

  // This hook works the other way round and writes the total from its parts: 4 + 5 = 9 replaces
  // the 10 and is stored as 9.000000.
  run = RunHost({"call", s, "VapMassFlowUpdate"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Saved(s, "TOTAL MASS FLOW")["value"], "9.000000");

  const std::string before = Read(s);
  // The given name lacks its last letter. Finding the full VapMassFlowUpdate in the error thus
  // shows that the program offers the nearest hook, and not just that it repeats the argument.
  run = RunHost({"call", s, "VapMassFlowUpdat"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("VapMassFlowUpdate"), std::string::npos) << run.err;
  EXPECT_EQ(Read(s), before);
}

TEST_F(DriverTest, YesNoBoxIsAnsweredByOptionAndNoWithoutTerminal) {
  struct Case {
    std::vector<std::string> options;
    std::string value;
    uint64_t tag;
    std::string answer;
  };
  // Yes puts a $ before the stream name and sets tag 2001. No leaves out just this change of the
  // hook: the typed S-200 is stored either way, and S-100 does not come back. The last answer is
  // cut off after "ask" so that the rest of the wording is left open.
  const std::vector<Case> cases = {
      {{"--answer", "yes"}, "$S-200", 2001, "answer: Yes (given by --answer)"},
      {{"--answer", "no"}, "S-200", 0, "answer: No (given by --answer)"},
      {{}, "S-200", 0, "answer: No (no terminal to ask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string s = Stream("s.json", {Slot("BASE STREAM", "S-100")});
    std::vector<std::string> args = c.options;
    // The empty string holds the place of the path, which is a std::string and cannot stand in
    // this list of C strings. The next line fills it in, one past "set": with two options that is
    // index 3, with none index 1.
    for (const char* a : {"set", "", "BASE STREAM", "S-200"}) args.push_back(a);
    args[c.options.size() + 1] = s;
    HostRun run = RunHost(args, HostRunOptions{"y\n"});  // piped input is never taken as an answer
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("message box [Yes/No]: \"") + kBaseStreamQuestion + "\""), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(c.answer), std::string::npos) << run.out;
    EXPECT_EQ(Saved(s, "BASE STREAM")["value"], c.value);
    EXPECT_EQ(Saved(s, "BASE STREAM")["tag"], c.tag);
  }
}

TEST_F(DriverTest, YesNoBoxIsAskedOnATerminal) {
  struct Case {
    std::string typed;
    std::string value;
  };
  // y and yes both accept. An empty answer counts as No, just like n, yet it is still reported as
  // given at the terminal and not as a missing one.
  for (const Case& c : std::vector<Case>{{"y", "$S-200"}, {"yes", "$S-200"}, {"n", "S-200"}, {"", "S-200"}}) {
    SCOPED_TRACE("typed '" + c.typed + "'");
    const std::string s = Stream("s.json", {Slot("BASE STREAM", "S-100")});
    HostRun run = RunHostOnTerminal({"set", s, "BASE STREAM", "S-200"}, {c.typed});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(kBaseStreamQuestion), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("given at the terminal"), std::string::npos) << run.out;
    EXPECT_EQ(Saved(s, "BASE STREAM")["value"], c.value);
  }
}

TEST_F(DriverTest, JsonOutputCarriesHookMessagesChangesAndTrace) {
  // DESCRIPTION comes first so that BASE STREAM has index 1, which the check of location_name at
  // the end relies on. Tag 3 and Loc=2006 give the edit something to overwrite.
  const std::string s = Stream("s.json", {Slot("DESCRIPTION", "d"), Slot("BASE STREAM", "S-100", 3, "Loc=2006")});
  HostRun run = RunHost({"--json", "--trace", "--answer", "yes", "set", s, "BASE STREAM", "S-200"});
  ASSERT_EQ(run.status, 0) << run.err;
  json j = json::parse(run.out);  // the whole output is one object
  EXPECT_EQ(j["hook"], "BaseStreamUpdate");
  EXPECT_EQ(j["result"], 1);
  ASSERT_EQ(j["messages"].size(), 1u);
  EXPECT_EQ(j["messages"][0]["text"], kBaseStreamQuestion);
  EXPECT_EQ(j["messages"][0]["buttons"], json({"Yes", "No"}));
  EXPECT_EQ(j["messages"][0]["answer"], "Yes");
  // The output tells two steps apart. "edit" is what the user typed: S-100 with tag 3 becomes
  // S-200 with tag 0 and Loc=2000. "changes" is what the hook then did, so its "before" equals the
  // "after" of the edit, and the hook's tag 2001 goes with an unchanged Loc=2000.
  EXPECT_EQ(j["edit"]["before"], Slot("BASE STREAM", "S-100", 3, "Loc=2006"));
  EXPECT_EQ(j["edit"]["after"], Slot("BASE STREAM", "S-200", 0, "Loc=2000"));
  ASSERT_EQ(j["changes"].size(), 1u);
  EXPECT_EQ(j["changes"][0]["slot"], "BASE STREAM");
  EXPECT_EQ(j["changes"][0]["before"], Slot("BASE STREAM", "S-200", 0, "Loc=2000"));
  EXPECT_EQ(j["changes"][0]["after"], Slot("BASE STREAM", "$S-200", 2001, "Loc=2000"));

  // The module's host calls in order: the question before any slot is read.
  std::vector<std::string> ops;
  for (const json& e : j["trace"]) ops.push_back(e["op"]);
  // The whole list is compared, so an added, dropped or reordered host call fails here. Of the
  // calls, AfxMessageBox has to come first.
  EXPECT_EQ(ops, (std::vector<std::string>{"AfxMessageBox", "list2_get_slot_value", "list2_add_slot_value"}));
  EXPECT_NE(j["trace"][2]["detail"].get<std::string>().find("tag 2001"), std::string::npos);

  // Without --trace there is no trace, and show has its own JSON.
  run = RunHost({"--json", "call", s, "DescriptUpdate"});
  ASSERT_EQ(run.status, 0) << run.err;
  j = json::parse(run.out);
  EXPECT_EQ(j["result"], 0);
  EXPECT_FALSE(j.contains("trace"));
  run = RunHost({"--json", "show", s});
  ASSERT_EQ(run.status, 0) << run.err;
  j = json::parse(run.out);
  // The marker is still the Loc=2000 that the set at the top of this test stored; the call in
  // between did not touch it.
  EXPECT_EQ(j["slots"][1]["location_name"], "user");
}

TEST_F(DriverTest, PrimaryFluidComponentRoadThroughTheStore) {
  const std::string cache = BuildStore();
  // Units differ from those of the store on purpose, so a value copied without conversion would
  // fail. The two viscosities even use each other's unit: the store gives the liquid one in Pa*s
  // and the vapor one in cP, the slots ask for the reverse.
  const std::string s = Stream("s.json", {Slot("PRIMARY FLUID COMPONENT", ""), Slot("TEMPERATURE", "\nF"),
                                          Slot("PRESSURE", "\npsig"), Slot("TOTAL MASS FLOW", "\nlb/h"),
                                          Slot("LIQUID MASS FLOW", "\nlb/h"), Slot("VAPOR MASS FLOW", "\nlb/h"),
                                          Slot("LIQUID VISCOSITY", "\ncP"), Slot("VAPOR VISCOSITY", "\nPa*s")});

  HostRun run = RunHost({"--cache-dir", cache, "--json", "--trace", "--user-instance", "7", "set", s,
                         "PRIMARY FLUID COMPONENT", "WATER"});
  ASSERT_EQ(run.status, 0) << run.err;
  json j = json::parse(run.out);
  EXPECT_EQ(j["result"], 1);
  // Guard reads of TEMPERATURE then PRESSURE, the registry, the report core,
  // then the set opened under the user instance.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"list2_get_slot_value", "\"TEMPERATURE\""}, {"list2_get_slot_value", "\"PRESSURE\""},
      {"TevRegGetInstallDir", tolvik::kSystemCacheDirKey}, {"list2_get_slot_value", "\"PRIMARY FLUID COMPONENT\""},
      {"HasUserInstance", ""},                     {"GetUserInstance", "7"},
      {"CzevSysGenericObject", "WATER - Default"}, {"GetValueWithInheritance", "VAPOR FRACTION"},
      {"GetValueWithInheritance", "SOLID FRACTION"}, {"units_adjust", "to=\"F\""}};
  // Finds the expected calls in order while letting others stand between them. next moves on when
  // an entry has both the right operation and the right piece of detail, so after the loop it is
  // the index of the first expected call that was not found, or the size of the list when they
  // were all met.
  size_t next = 0;
  for (const json& e : j["trace"])
    if (next < expected.size() && e["op"] == expected[next].first &&
        e["detail"].get<std::string>().find(expected[next].second) != std::string::npos)
      ++next;
  EXPECT_EQ(next, expected.size()) << "trace stops matching at " << next << ":\n" << j["trace"].dump(1);

  json temperature = Saved(s, "TEMPERATURE");
  // 25 C x 1.8 + 32 = 77 F. The numbers are compared with a small tolerance because conversion
  // goes through floating point.
  EXPECT_NEAR(std::stod(temperature["value"].get<std::string>()), 77.0, 1e-9);  // 25 C
  EXPECT_EQ(temperature["value"].get<std::string>().substr(temperature["value"].get<std::string>().find('\n')), "\nF");
  // Loc=2006 marks the temperature as defaulted. Such a value does not hold back the defaults of
  // the next component, as the run with NITROGEN shows; a typed one does, as the end of the test
  // shows.
  EXPECT_EQ(temperature["facets"], "Loc=2006");
  // 1 cP is 0.001 Pa*s, so the 0.00089 Pa*s of the store becomes 0.89 cP.
  EXPECT_NEAR(std::stod(Saved(s, "LIQUID VISCOSITY")["value"].get<std::string>()), 0.89, 1e-9);

  // A vapor component clears the liquid-only defaults and fills the vapor ones.
  run = RunHost({"--cache-dir", cache, "set", s, "PRIMARY FLUID COMPONENT", "NITROGEN"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Clearing empties the number but keeps the units, and Loc=2005 records that the slot was
  // cleared.
  EXPECT_EQ(Saved(s, "LIQUID VISCOSITY")["value"], "\ncP");
  EXPECT_EQ(Saved(s, "LIQUID VISCOSITY")["facets"], "Loc=2005");
  // The other direction: 0.0178 cP x 0.001 = 1.78e-5 Pa*s. The tolerance is smaller than above
  // because the value itself is so small.
  EXPECT_NEAR(std::stod(Saved(s, "VAPOR VISCOSITY")["value"].get<std::string>()), 1.78e-5, 1e-12);

  // A typed temperature refuses the defaults; so does a core without instance.
  ASSERT_EQ(RunHost({"--cache-dir", cache, "set", s, "TEMPERATURE", "80"}).status, 0);
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--no-user-instance"}}) {
    const std::string before = Read(s);
    std::vector<std::string> args = {"--cache-dir", cache, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"call", s, "PFCUpdate"});
    run = RunHost(args);
    ASSERT_EQ(run.status, 0) << run.err;
    j = json::parse(run.out);
    EXPECT_EQ(j["result"], 0);
    EXPECT_TRUE(j["changes"].empty());
    // Compared as parsed JSON, so this check is about the contents of the stream and not about its
    // layout.
    EXPECT_EQ(json::parse(Read(s)), json::parse(before));
  }
}

TEST_F(DriverTest, ComponentsListsTheStoreAndBuildReportsSourceLines) {
  const std::string cache = BuildStore();
  HostRun run = RunHost({"--cache-dir", cache, "components"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(LineStarting(run.out, "WATER - Default").find("liquid"), std::string::npos) << run.out;
  EXPECT_NE(LineStarting(run.out, "NITROGEN - Default").find("vapor"), std::string::npos) << run.out;
  // A shared parent is no default property set: counted, not listed.
  EXPECT_EQ(LineStarting(run.out, "Vapor"), "") << run.out;
  // WATER and NITROGEN are the two sets; Vapor, which NITROGEN inherits from, is the one parent.
  EXPECT_NE(run.out.find("(default property sets: 2, shared parents: 1)"), std::string::npos) << run.out;
  // Each set's state and source, inherited or its own; none given, none shown.
  EXPECT_EQ(LineStarting(run.out, "NAME"), "NAME                PHASE   TEMPERATURE  PRESSURE     SOURCE") << run.out;
  EXPECT_EQ(LineStarting(run.out, "WATER - Default"),
            "WATER - Default     liquid  25 C         101.325 kPa  Test figures, rounded") << run.out;
  // The whole line is compared, which shows two things: the phase comes from the parent Vapor, and
  // a line ends at its last filled cell, without padding for the empty pressure and source.
  EXPECT_EQ(LineStarting(run.out, "NITROGEN - Default"), "NITROGEN - Default  vapor   25 C") << run.out;
  run = RunHost({"--cache-dir", cache, "--json", "components"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json listed = json::parse(run.out);
  ASSERT_EQ(listed["sets"].size(), 2u) << run.out;
  // WATER is at index 1 although it comes first in the source text, so the listing does not keep
  // the order of the source. In JSON a missing value is an empty string, as the pressure of
  // NITROGEN below shows; the key is still there.
  EXPECT_EQ(listed["sets"][1], (json{{"name", "WATER - Default"}, {"component", "WATER"}, {"phase", "liquid"},
                                     {"temperature", "25 C"}, {"pressure", "101.325 kPa"},
                                     {"source", "Test figures, rounded"}}));
  EXPECT_EQ(listed["sets"][0]["pressure"], "");

  // The third line has no equals sign, and the message must point to it as path:3: in the style of
  // a compiler.
  Write("bad.src", "[X - Default]\nVAPOR FRACTION = 0\nno equals sign here\n");
  run = RunHost({"defprop", "build", P("bad.src"), P("cache2")});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(OneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find(P("bad.src") + ":3:"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(P("cache2"))) << "a refused build leaves no directory behind";

  run = RunHost({"--cache-dir", P("nowhere"), "components"});
  EXPECT_EQ(run.status, 2);
}

// Texts that the table escapes and the JSON writes as nlohmann-json writes
// them (a byte that is no UTF-8 replaced), a name wider than the column
// title; and a listing larger than what it holds in memory, spilt to a
// scratch file or, with no temporary directory to be had, held in memory,
// the same either way.
TEST_F(DriverTest, ComponentsListsTextsAsTheyShowAndStoresOfAnySize) {
  // Covers a tab, quotes, backslashes and a lone 0xFF byte in a name, and a two-byte UTF-8
  // character in a source. X - Default is a short name beside it, to show the padding.
  Write("odd.src",
        "[Parent]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\nTEMPERATURE = 25 C\n"
        "[Tab\there \"quoted\" back\\slash \xFF - Default]\ninherits = Parent\nSOURCE = caf\xC3\xA9 \"A\"\n"
        "[X - Default]\ninherits = Parent\nPRESSURE = 1 atm\n");
  HostRun run = RunHost({"defprop", "build", P("odd.src"), P("odd")});
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunHost({"--cache-dir", P("odd"), "components"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(LineStarting(run.out, "NAME"),
            "NAME                                             PHASE   TEMPERATURE  PRESSURE  SOURCE");
  // Escaping comes before measuring. The name takes 47 characters as shown, and with two blanks
  // between columns PHASE starts after 49. The é is kept as it is, while the byte that is not
  // UTF-8 appears as \xFF.
  EXPECT_EQ(LineStarting(run.out, "Tab"),
            "Tab\\there \\\"quoted\\\" back\\\\slash \\xFF - Default  liquid  25 C                   "
            "caf\xC3\xA9 \\\"A\\\"");
  EXPECT_EQ(LineStarting(run.out, "X - Default"),
            "X - Default                                      liquid  25 C         1 atm");
  run = RunHost({"--cache-dir", P("odd"), "--json", "components"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json listed = json::parse(run.out);
  // Parsing and printing again must give the same bytes. As nlohmann's json keeps object keys
  // sorted, the program has to write its keys in sorted order too, with an indent of 2 and
  // characters beyond ASCII left unescaped.
  EXPECT_EQ(listed.dump(2, ' ', false) + "\n", run.out) << "the document as nlohmann-json prints it";
  // In JSON the stray byte becomes U+FFFD, the three bytes EF BF BD, because a JSON text has to be
  // valid Unicode. The table above keeps the byte readable instead.
  EXPECT_EQ(listed["sets"][0]["name"], "Tab\there \"quoted\" back\\slash \xEF\xBF\xBD - Default");
  EXPECT_EQ(listed["sets"][0]["source"], "caf\xC3\xA9 \"A\"");
  EXPECT_EQ(listed["parents"], 1);

  std::string big = "[Parent]\nVAPOR FRACTION = 1\nSOLID FRACTION = 0\nPRESSURE = 101.325 kPa\n";
  constexpr int kSets = 20000;
  // Counting from 100000 gives each number six digits, so sorting by name and sorting by number
  // agree. The check below that sets[i] is COMPONENT 100000 + i depends on this.
  for (int i = 0; i < kSets; ++i) big += "[COMPONENT " + std::to_string(100000 + i) + " - Default]\ninherits = Parent\n";
  Write("big.src", big);
  run = RunHost({"defprop", "build", P("big.src"), P("big")});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const bool asJson : {true, false}) {
    std::vector<std::string> args = {"--cache-dir", P("big")};
    if (asJson) args.push_back("--json");
    args.push_back("components");
    const HostRun spilt = RunHost(args);
    HostRunOptions noTemporaryDirectory;
    // This path is not created by the test, so no scratch file can be made there and the listing
    // has to stay in memory.
    noTemporaryDirectory.env = {"TMPDIR=" + P("none")};
    const HostRun held = RunHost(args, noTemporaryDirectory);
    ASSERT_EQ(spilt.status, 0) << spilt.err;
    ASSERT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(spilt.out, held.out) << (asJson ? "json" : "table");
    if (asJson) {
      const json sets = json::parse(spilt.out)["sets"];
      ASSERT_EQ(sets.size(), static_cast<size_t>(kSets));
      // Steps of 997 sample 21 sets spread over the listing, enough to notice a block lost or
      // written twice. The last set is looked at by itself on the next line.
      for (int i = 0; i < kSets; i += 997) EXPECT_EQ(sets[i]["component"], "COMPONENT " + std::to_string(100000 + i));
      EXPECT_EQ(sets[kSets - 1]["pressure"], "101.325 kPa");
    } else {
      // One line for each set, plus the line of titles and the line of counts.
      EXPECT_EQ(std::count(spilt.out.begin(), spilt.out.end(), '\n'), kSets + 2);
      EXPECT_EQ(LineStarting(spilt.out, "COMPONENT 119999"), "COMPONENT 119999 - Default  vapor               101.325 kPa");
    }
  }
}

TEST_F(DriverTest, SaveBeyondTheFileSizeLimitLeavesTheFileAsItWas) {
  const std::string s = Stream("s.json", {Slot("TOTAL MASS FLOW", ""), Slot("LIQUID MASS FLOW", "")});
  const std::string before = Read(s);
  // A limit below the new text makes the write fail; unlike permissions, it
  // holds for root too.
  HostRunOptions limited;
  limited.fileSizeLimit = 64;
  // The test proves nothing unless the text is too long for the limit. The file already exceeds 64
  // bytes before the edit, and the edit makes it longer still.
  ASSERT_GT(before.size(), 64u);
  HostRun run = RunHost({"set", s, "LIQUID MASS FLOW", "3"}, limited);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(OneLine(run.err)) << run.err;
  EXPECT_NE(run.err.find("cannot save"), std::string::npos) << run.err;
  EXPECT_EQ(Read(s), before);
  size_t others = 0;
  // Counts what is in the directory besides the stream and its lock file, by adding each true as
  // 1. The lock file may stay after a run; a temporary file of the failed save may not.
  for (const auto& entry : fs::directory_iterator(dir_))
    others += entry.path() != s && entry.path() != P(".s.json.lock");
  EXPECT_EQ(others, 0u) << "a temporary file was left behind";
}

TEST_F(DriverTest, SaveIntoAReadOnlyDirectoryLeavesTheFileAsItWas) {
  const std::string s = Stream("s.json", {Slot("TOTAL MASS FLOW", ""), Slot("LIQUID MASS FLOW", "")});
  const std::string before = Read(s);
  // Root ignores permissions, so as root the program runs as nobody, for whom
  // the directory is read-only too.
  const bool root = geteuid() == 0;
  // As nobody the program is neither owner nor group, so it needs the read and search bits for
  // others, hence 0555. Without root the owner's bits 0500 are enough. Neither mode lets a file be
  // created in the directory.
  ASSERT_EQ(chmod(dir_.c_str(), root ? 0555 : 0500), 0);
  HostRunOptions options;
  options.asNobody = root;
  HostRun run = RunHost({"set", s, "LIQUID MASS FLOW", "3"}, options);
  // Made writable again straight after the run, ahead of the skip and the checks that may leave
  // the test early.
  chmod(dir_.c_str(), 0700);
  // This status is the helper's word that it could not change user, so the program itself was not
  // tested. The test is then skipped and not failed.
  if (run.status == tolvik_test::kCannotDropRoot) GTEST_SKIP() << "cannot run the program as nobody";
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("cannot save"), std::string::npos) << run.err;
  EXPECT_EQ(Read(s), before);
}

TEST_F(DriverTest, LeftoverTemporaryFilesOfTheStreamAreRemoved) {
  const std::string s = Stream("s.json", {Slot("TEMPERATURE", "\nF")});
  // As a run killed in the middle of its save leaves them: its temporary
  // file, and the lock file marked held.
  Write(".s.json.lock", "1tolvik-host set, process 1");
  Write(".s.json.tmp-AAAAAA", "half a stream");
  // Not this stream's: another stream's, and a name longer than a save makes.
  Write(".t.json.tmp-AAAAAA", "half another stream");
  Write(".s.json.tmp-AAAAAAA", "someone's own file");
  // The run has to succeed although the lock file says it is held: a mark left by a process that
  // is gone must not block later saves.
  HostRun run = RunHost({"set", s, "TEMPERATURE", "5"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Saved(s, "TEMPERATURE")["value"], "5\nF");
  EXPECT_FALSE(fs::exists(P(".s.json.tmp-AAAAAA")));
  EXPECT_EQ(Read(P(".t.json.tmp-AAAAAA")), "half another stream");
  EXPECT_EQ(Read(P(".s.json.tmp-AAAAAAA")), "someone's own file");
}

TEST_F(DriverTest, SavedTextIsThePrettyJsonFormByteForByte) {
  // Texts that need every kind of escape, and characters beyond ASCII, which
  // are kept as they are.
  const nlohmann::ordered_json doc = {
      {"stream", "S-1 \"caf\u00e9\" \\ \U0001F600"},
      {"slots",
       {{{"name", "DESCRIPTION"}, {"value", "a\b\f\n\r\t\x01\x1f\x7f"}, {"tag", 7},
         {"facets", "Note=%3B"}},
        {{"name", "TEMPERATURE"}, {"value", "\nF"}, {"tag", 18446744073709551615ull}, {"facets", ""}}}}};
  // The document is an ordered_json, so the keys stay in the order of the stream file, name,
  // value, tag, facets, and are not sorted. A saved file also ends with a newline, which dump()
  // does not add.
  const std::string text = doc.dump(2) + "\n";
  Write("s.json", text);
  HostRun run = RunHost({"call", P("s.json"), "DescriptUpdate"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Read(P("s.json")), text);

  // Written on one line and without a final newline. The pretty form expected afterwards shows
  // that a call saves the file even when no slot changed. It also covers an empty list, which is
  // printed as [] with nothing inside.
  Write("empty.json", "{\"stream\": \"E\", \"slots\": []}");
  ASSERT_EQ(RunHost({"call", P("empty.json"), "DescriptUpdate", "DESCRIPTION"}).status, 0);
  EXPECT_EQ(Read(P("empty.json")), "{\n  \"stream\": \"E\",\n  \"slots\": []\n}\n");
}

TEST_F(DriverTest, HighestValueTagRoundTrips) {
  const std::string s = Stream("s.json", {Slot("DESCRIPTION", "d", 18446744073709551615ull, "Loc=2006"),
                                          Slot("TEMPERATURE", "\nF")});
  // Two saves in a row, a call and then an edit of another slot, so the tag is read and written
  // twice without being the thing edited.
  ASSERT_EQ(RunHost({"call", s, "DescriptUpdate"}).status, 0);
  ASSERT_EQ(RunHost({"set", s, "TEMPERATURE", "5"}).status, 0);
  // Looks for the digits in the raw text. A number that had gone through a double would have lost
  // its last digits or been written with an exponent.
  EXPECT_NE(Read(s).find("18446744073709551615"), std::string::npos);
  EXPECT_EQ(Saved(s, "DESCRIPTION")["tag"].get<uint64_t>(), 18446744073709551615ull);
}

TEST_F(DriverTest, ModuleThatCannotServeIsAClearError) {
  const std::string s = Stream("s.json", {Slot("TEMPERATURE", "\nF")});
  const std::string before = Read(s);
  struct Case {
    std::string module;
    std::string message;
  };
  // The first module does not exist. The second is a library that does load but lacks the hooks.
  // The message names BaseStreamUpdate although the edit is to TEMPERATURE, so the hooks are
  // checked before the one for the slot is wanted. Either way the run ends before the file is
  // changed.
  for (const Case& c : std::vector<Case>{{P("no-such.so"), "cannot load the module"},
                                         {TOLVIK_HOSTSDK_PATH, "does not export the hook BaseStreamUpdate"}}) {
    HostRun run = RunHost({"--module", c.module, "set", s, "TEMPERATURE", "5"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(Read(s), before);
  }
}

TEST_F(DriverTest, UsageErrorsExitTwoWithOneLineAndHelpExitsZero) {
  const std::string s = Stream("s.json", {Slot("TEMPERATURE", "\nF")});
  // In order: no command, an unknown one, set without a value, an answer that is neither yes nor
  // no, two options that exclude each other, an instance number one above the largest unsigned
  // 32-bit value, and a build without its target directory.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"frobnicate"},
      {"set", s, "TEMPERATURE"},
      {"--answer", "maybe", "show", s},
      {"--user-instance", "3", "--no-user-instance", "show", s},
      {"--user-instance", "4294967296", "show", s},
      {"defprop", "build", P("only-one")},
  };
  for (const auto& args : bad) {
    HostRun run = RunHost(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_EQ(run.err.rfind("tolvik-host: ", 0), 0u) << run.err;
  }
  // Help is also taken after a command name, and there it replaces the command: set gets no
  // complaint about its missing arguments.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"set", "--help"}, {"demo", "--help"}}) {
    HostRun run = RunHost(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage"), std::string::npos) << run.out;
  }
}

TEST_F(DriverTest, DemoRunsWithoutInputAndLeavesTheShippedStreamAlone) {
  // The sample is read before and after the run, because the walkthrough edits a stream and must
  // do so on a copy.
  const std::string sample = Read(TOLVIK_SAMPLE_STREAM);
  // Its temporary folder is made in TMPDIR, and removed with all it holds.
  ASSERT_EQ(mkdir(P("tmp").c_str(), 0700), 0);
  HostRunOptions options;
  options.env = {"TMPDIR=" + P("tmp")};
  HostRun run = RunHost({"demo"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  // Both results of PFCUpdate have to appear, so the walkthrough shows the defaults being filled
  // in as well as being refused.
  for (const char* text : {"WATER", "NITROGEN", "METHANE", "PFCUpdate returned 1", "PFCUpdate returned 0",
                           "LiqMassFlowUpdate returned 1", kBaseStreamQuestion, "$S-200"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  EXPECT_EQ(Read(TOLVIK_SAMPLE_STREAM), sample);
  EXPECT_TRUE(fs::is_empty(P("tmp"))) << "the walkthrough left its folder behind";

  // Kept, the copy stays where the output says.
  run = RunHost({"demo", "--keep"}, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const size_t at = run.out.find("The copy is kept at ");
  ASSERT_NE(at, std::string::npos) << run.out;
  // 20 is the length of "The copy is kept at ", blank included. The path runs from there to the
  // end of the line.
  const std::string kept = run.out.substr(at + 20, run.out.find('\n', at) - at - 20);
  EXPECT_EQ(kept.rfind(P("tmp") + "/tolvik-demo-", 0), 0u) << kept;
  EXPECT_NE(Read(kept).find("\"$S-200\""), std::string::npos);
}

}  // namespace

namespace {

// Bytes that must never reach a terminal raw: ESC, BEL, U+202E, U+009B.
bool HoldsRawControls(const std::string& text) {
  // The last two are looked for as UTF-8: U+202E is the bytes E2 80 AE and U+009B is C2 9B. The
  // lone byte 9B is not searched for, as it may also occur inside other characters.
  return text.find('\x1b') != std::string::npos || text.find('\x07') != std::string::npos ||
         text.find("\xe2\x80\xae") != std::string::npos || text.find("\xc2\x9b") != std::string::npos;
}

TEST_F(DriverTest, ArgumentsThatAreNotUtf8AreRefusedAndNothingIsStored) {
  const std::string s = Stream("s.json", {Slot("TEMPERATURE", "\nF"), Slot("DESCRIPTION", "d")});
  const std::string before = Read(s);
  // In the overlong case the literal is split before "C", since C is a hex digit and would be read
  // as part of the escape \xb0. The cases cover a value, units, a slot name and the extra argument
  // of call.
  const std::vector<std::vector<std::string>> cases = {
      {"set", s, "DESCRIPTION", "caf\xe9"},                     // Latin-1, not UTF-8
      {"set", s, "TEMPERATURE", "5", "\xc2"},                   // truncated units
      {"set", s, "TEMPERATURE", "5", "\xc0\xb0" "C"},           // overlong
      {"set", s, "TEMPERATUR\xed\xa0\x80", "5"},                // surrogate in the slot name
      {"call", s, "TempUpdate", "TEMPERATURE\xff"},             // the slotName of a call
  };
  for (const auto& args : cases) {
    HostRun run = RunHost(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_TRUE(OneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("is not valid UTF-8"), std::string::npos) << run.err;
    // The message quotes the bad argument, so without escaping, the stray bytes would make the
    // error text itself invalid.
    EXPECT_TRUE(IsValidUtf8Text(run.err)) << run.err;  // the stray bytes shown escaped
    EXPECT_EQ(Read(s), before);
  }
}

TEST_F(DriverTest, EveryDecimalSpellingOfANegativeNumberIsAValue) {
  std::string s;
  // A leading minus could be taken for an option. Spellings without a digit before or after the
  // point, with an exponent, and negative zero must all be read as values, and they are stored as
  // typed, not normalized.
  for (const std::string number : {"-.5", "-5.", "-1e-3", "-0", "-40", "-.5E+2"}) {
    SCOPED_TRACE(number);
    // Written afresh for each number so that the units are F again; the second run below leaves
    // them at C.
    s = Stream("s.json", {Slot("TEMPERATURE", "\nF"), Slot("DESCRIPTION", "d")});
    HostRun run = RunHost({"set", s, "TEMPERATURE", number});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Saved(s, "TEMPERATURE")["value"], number + "\nF");
    // With units, and with an option after the command.
    run = RunHost({"set", s, "TEMPERATURE", number, "C", "--answer", "no"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Saved(s, "TEMPERATURE")["value"], number + "\nC");
  }
  // Other texts with a leading minus sign are still options unless after --,
  // and a refusal names the argument as it was given.
  HostRun run = RunHost({"set", s, "DESCRIPTION", "-.5x"});
  EXPECT_EQ(run.status, 2);
  // The refusal says how to give such a value, and "--" does give it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"set", s, "DESCRIPTION", "-see notes-"}, {"set", s, "TEMPERATURE", "5", "-F"}}) {
    run = RunHost(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(R"(must follow "--")"), std::string::npos) << run.err;
  }
  run = RunHost({"set", s, "DESCRIPTION", "--", "-see notes-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Saved(s, "DESCRIPTION")["value"], "-see notes-");
  // components takes no value, so here even a number is refused. The message must show the -.5
  // that was typed, and not the words "negative-number" in its place.
  run = RunHost({"components", "-.5"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("-.5"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("negative-number"), std::string::npos) << run.err;
}

TEST_F(DriverTest, TextsFromFilesAndArgumentsAreEscapedInTablesAndErrors) {
  const std::string name = "S-1\x1b[31m\xe2\x80\xae";
  const std::string slot = "NOTE\x1b]0;owned\x07";
  // The literal "v\xc2\x9b" ends before "2J" because 2 is a hex digit and would otherwise join the
  // escape. The control characters sit in the stream name, a slot name, a value, its units and the
  // facets, so each of these is covered by one show.
  Write("s.json", json{{"stream", name},
                       {"slots", {Slot(slot, "v\xc2\x9b" "2J\n\x1b[1m"), Slot("TEMPERATURE", "\nF", 0, "Loc=\x1b")}}}
                      .dump());
  const std::string s = P("s.json");

  HostRun run = RunHost({"show", s});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(HoldsRawControls(run.out)) << run.out;
  EXPECT_NE(run.out.find("stream S-1\\x1B[31m\\u202E"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("NOTE\\x1B]0;owned\\x07"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("v\\u009B2J"), std::string::npos) << run.out;

  // set: the edit and the changes; an argument with controls is escaped too.
  run = RunHost({"set", s, slot, "x\x1b[2J"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(HoldsRawControls(run.out)) << run.out;
  EXPECT_NE(run.out.find("x\\x1B[2J"), std::string::npos) << run.out;

  // Errors: a mistyped slot answered with the closest names, a file name
  // with controls, a refused file naming its slot.
  run = RunHost({"set", s, "NOTE\x1b", "1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(OneLine(run.err)) << run.err;
  EXPECT_FALSE(HoldsRawControls(run.err)) << run.err;
  // The mistyped name is just the start of the real one, so the suggestion has to come from the
  // file, and it needs escaping as much as the argument does.
  EXPECT_NE(run.err.find("closest: \"NOTE\\x1B]0;owned\\x07\""), std::string::npos) << run.err;
  run = RunHost({"show", P("gone\x1b[2J\xe2\x80\xae.json")});
  EXPECT_EQ(run.status, 2);
  EXPECT_FALSE(HoldsRawControls(run.err)) << run.err;
  EXPECT_NE(run.err.find("gone\\x1B[2J\\u202E.json"), std::string::npos) << run.err;
  // Two slots of the same name make the file invalid. The refusal names the slot, which brings the
  // control characters of its name into an error message.
  Write("dup.json", json{{"stream", "S"}, {"slots", {Slot(slot, "1"), Slot(slot, "2")}}}.dump());
  run = RunHost({"show", P("dup.json")});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(OneLine(run.err)) << run.err;
  EXPECT_FALSE(HoldsRawControls(run.err)) << run.err;

  // JSON stays exact: the texts as they are, escaped only as JSON escapes them.
  run = RunHost({"--json", "set", s, slot, "y\x1b"});
  ASSERT_EQ(run.status, 0) << run.err;
  // JSON requires characters below U+0020 to be escaped, so ESC and BEL do not appear raw here
  // either. The U+009B of the first value is already gone, replaced by the set above.
  EXPECT_FALSE(HoldsRawControls(run.out));
  const json j = json::parse(run.out);
  EXPECT_EQ(j["edit"]["slot"], slot);
  EXPECT_EQ(j["edit"]["after"]["value"], "y\x1b\n\x1b[1m");  // the slot's units kept
}

TEST_F(DriverTest, JsonGivesAFileNameThatIsNotUtf8WithItsBytesEscaped) {
  struct Case {
    std::string file;
    std::string shown;  // the "file" of the JSON output
    bool escaped;
  };
  // In the escaped form the backslash is doubled as well, so that a real backslash cannot be
  // confused with the start of \xE9. A name that is valid UTF-8 is given unchanged, with its
  // single backslash.
  const std::vector<Case> cases = {
      {"caf\xe9\\1.json", "caf\\xE9\\\\1.json", true},  // Latin-1 é and a backslash
      {"caf\xc3\xa9\\1.json", "caf\xc3\xa9\\1.json", false},  // UTF-8: as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string s = Stream(c.file, {Slot("DESCRIPTION", "d")});
    HostRun run = RunHost({"--json", "set", s, "DESCRIPTION", "e"});
    ASSERT_EQ(run.status, 0) << run.err;
    json j;
    ASSERT_NO_THROW(j = json::parse(run.out)) << run.out;
    EXPECT_EQ(j["file"], dir_ + "/" + c.shown);
    // value() with a default treats a missing "file_escaped" like false, so the key need not be
    // there for names that are given as they are.
    EXPECT_EQ(j.value("file_escaped", false), c.escaped);
    EXPECT_EQ(Saved(s, "DESCRIPTION")["value"], "e");
    // The text form shows the name's stray bytes escaped, too.
    run = RunHost({"set", s, "DESCRIPTION", "f"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(IsValidUtf8Text(run.out)) << run.out;
  }
}

}  // namespace
