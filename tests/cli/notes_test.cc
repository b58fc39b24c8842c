// What the host says when a hook did less than a person may expect, run as
// tolvik-host on real files: a note for each reason that PFCUpdate changed
// nothing, cleared without filling or skipped a property, seen in the trace,
// in the text and in --json; the notes of another module worded as what its
// calls showed; mixed-unit mass flows with the balance in one unit; the
// molecular weights of the user's own components; the status that `show`
// gives.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::HostRun;
using tolvik_test::RunHost;

// Each set is built for one case in the tables below. WATER gives a full set of liquid figures;
// GLYCOL's viscosity is in "mPas", units the service does not know; HALF inherits nothing, so it
// has no VAPOR FRACTION; MYOIL gives a FORMULA, MYWAX a MOLECULAR WEIGHT, and MYGOO neither of
// them and no viscosity. A property added to a set can therefore take away the reason that a row
// expects, or change a count such as the 6 cleared slots.
const char kStoreSource[] = R"([Liquid]
VAPOR FRACTION = 0
SOLID FRACTION = 0

[WATER - Default]
inherits = Liquid
TEMPERATURE = 25 C
PRESSURE = 101.325 kPa
LIQUID MASS DENSITY = 997 kg/m3
LIQUID MASS FLOW = 1000 kg/h
LIQUID VISCOSITY = 0.89 cP

[GLYCOL - Default]
inherits = Liquid
LIQUID MASS DENSITY = 1110 kg/m3
LIQUID VISCOSITY = 16 mPas

[HALF - Default]
SOLID FRACTION = 0
TEMPERATURE = 30 C

[MYOIL - Default]
inherits = Liquid
FORMULA = C16H34

[MYWAX - Default]
inherits = Liquid
MOLECULAR WEIGHT = 350 kg/kmol

[MYGOO - Default]
inherits = Liquid
LIQUID MASS DENSITY = 900 kg/m3
)";

// The value text is the number, a newline and the units: "30\nC" is 30 C, and "\nF" is a slot that
// has units but no number yet. The facets carry the origin of the value as a Loc code; the
// expected texts below word 2000 as user-entered, 2001 as computed and 2006 as defaulted.
json Slot(const std::string& name, const std::string& value, const std::string& facets = "") {
  return json{{"name", name}, {"value", value}, {"tag", 0}, {"facets", facets}};
}

// An empty part is found in any text, so a row that expects nothing passes this check trivially.
// The tests pair it with a comparison on whether a note or status line is there at all.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GoogleTest makes a new fixture for each test, so a test has its own directory and a freshly
// built store, and cannot see a stream that another test edited.
class NotesTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a store that did not build shows up
  // as one failure and not as a wrong note in each row.
  void SetUp() override {
    tolvik_test::WriteFile(P("store.defprop"), kStoreSource);
    ASSERT_EQ(RunHost({"defprop", "build", P("store.defprop"), Cache()}).status, 0);
  }

  std::string P(const std::string& name) const { return scratch_.File(name); }
  std::string Cache() const { return P("cache"); }

  // The stream that the rows start from: empty slots carrying units, with
  // the changes given.
  std::string Stream(const std::string& name, const std::vector<json>& changes = {}) const {
    // The slots have units but no numbers, so a pick has room to fill them and the edits have
    // units to convert into. All the flows start in lb/h, which is why a row with no changes is
    // the one-unit case.
    std::vector<json> slots = {Slot("PRIMARY FLUID COMPONENT", ""), Slot("TEMPERATURE", "\nF"),
                               Slot("PRESSURE", "\npsig"),           Slot("TOTAL MASS FLOW", "\nlb/h"),
                               Slot("LIQUID MASS FLOW", "\nlb/h"),   Slot("VAPOR MASS FLOW", "\nlb/h"),
                               Slot("SOLID MASS FLOW", "\nlb/h"),    Slot("MOLECULAR WEIGHT", "\ng/mol"),
                               Slot("LIQUID MASS DENSITY", "\nkg/m3"), Slot("LIQUID VISCOSITY", "\ncP")};
    // A change replaces the whole slot of the same name, facets included. A name that is not among
    // the ten matches nothing and is dropped, so a row can alter a slot but not add one; of two
    // changes to one slot the later wins.
    for (const json& change : changes)
      for (json& slot : slots)
        if (slot["name"] == change["name"]) slot = change;
    // The loops below reuse the same file names and count on this write to replace the stream that
    // the previous row's edits left.
    tolvik_test::WriteFile(P(name), json{{"stream", "S-1"}, {"slots", slots}}.dump(1));
    return P(name);
  }

  HostRun Host(std::vector<std::string> args, const std::vector<std::string>& options = {}) const {
    std::vector<std::string> all = options;
    // The fixture's store is the default, and a row that brings its own --cache-dir keeps it. The
    // search covers options and not args, so a cache directory has to be passed through options.
    if (std::find(all.begin(), all.end(), "--cache-dir") == all.end()) all.insert(all.end(), {"--cache-dir", Cache()});
    // The command comes after the options: Host({"show", s}) runs as --cache-dir <cache> show <s>.
    all.insert(all.end(), args.begin(), args.end());
    return RunHost(all);
  }

  // The saved value text of slot.
  std::string Saved(const std::string& path, const std::string& slot) const {
    // The file is read again from disk, so the check is on what the host saved and not on what it
    // printed.
    const json doc = json::parse(tolvik_test::ReadFile(path));
    for (const json& s : doc["slots"])
      if (s["name"] == slot) return s["value"];
    // No expected value text looks like this, so a missing slot fails the comparison with a
    // readable message and is not mistaken for an empty one.
    return "<no slot>";
  }

  tolvik_test::TempDir scratch_;
};

// One reason a hook did less than expected: how the stream is set up, the
// edit, and the note (slot, kind, a part of its text) with the host call
// that the trace shows for it.
struct NoteRow {
  const char* name;
  std::vector<json> stream;             // slots changed from the start
  // These picks run with the fixture's store, whatever options the row has, so that there are
  // defaults of an earlier component to clear or to leave behind.
  std::vector<std::string> before;      // a `set` of PRIMARY FLUID COMPONENT made first (an earlier component)
  std::vector<std::string> options;     // e.g. --no-user-instance, or a cache dir of its own
  std::string component;                // then picked
  // An empty slot stands for a note about the whole pick, which --json gives with a null slot. The
  // kind and the slot are checked in the --json run, the text in both runs.
  std::string slot, kind, text;         // the note
  // Looked for in the --trace run alone; it ties the note to a host call that really happened.
  std::string traced;                   // a part of the trace that shows it
};

// Every row is run twice, once with --trace for the text and the calls, once with --json for the
// kind and the slot. A row has to hold in both, so a reason that reaches one form of output and
// not the other fails.
TEST_F(NotesTest, EachReasonPfcUpdateDidLessIsANoteSeenInTheTraceInTextAndInJson) {
  // Here a DefProp file exists but holds plain text, which separates "cannot be read" from "not
  // found". The path in the next variable is not created at all.
  fs::create_directories(P("not-a-store"));
  tolvik_test::WriteFile(P("not-a-store/DefProp"), "not a store\n");
  const std::string missing = P("nowhere");
  // The notes name the value in the way, not just the slot: a TEMPERATURE of "30\nC" with Loc=2000
  // has to come out as "your TEMPERATURE 30 C (Loc=2000, user-entered)". In the trace the same
  // value stands with its newline escaped, hence the doubled backslashes in the last column.
  const std::vector<NoteRow> rows = {
      {"no store", {}, {}, {"--cache-dir", missing}, "WATER", "", "store-not-found",
       "no default property store was found at " + missing + "/DefProp", "valid=0"},
      {"not a store", {}, {}, {"--cache-dir", P("not-a-store")}, "WATER", "", "store-unreadable",
       P("not-a-store") + "/DefProp cannot be read as a default property store", "valid=0"},
      {"no set, closest names", {}, {}, {}, "WATERR", "PRIMARY FLUID COMPONENT", "no-set",
       "has no set \"WATERR - Default\"; the closest components: WATER", "name=\"WATERR - Default\""},
      {"the user's temperature", {Slot("TEMPERATURE", "30\nC", "Loc=2000")}, {}, {}, "WATER", "TEMPERATURE",
       "user-value", "your TEMPERATURE 30 C (Loc=2000, user-entered) blocks the defaults",
       "list2_get_slot_value \"TEMPERATURE\" -> \"30\\nC\""},
      {"the user's pressure", {Slot("PRESSURE", "2\npsig", "Loc=2001")}, {}, {}, "WATER", "PRESSURE", "user-value",
       "your PRESSURE 2 psig (Loc=2001, computed) blocks the defaults",
       "list2_get_slot_value \"PRESSURE\" -> \"2\\npsig\""},
      {"no user instance", {}, {}, {"--no-user-instance"}, "WATER", "", "no-user-instance",
       "the report core has no user instance", "HasUserInstance -> no"},
      {"phase case undecidable", {}, {"WATER"}, {}, "HALF", "VAPOR FRACTION", "phase-undecidable",
       "The earlier defaults were cleared (6 slots) and none filled: the set \"HALF - Default\" has no VAPOR "
       "FRACTION, of its own or inherited",
       "GetValueWithInheritance name=\"VAPOR FRACTION\" none"},
      {"values of the earlier component", {}, {"WATER"}, {}, "WATERR", "LIQUID MASS DENSITY", "earlier-component",
       "LIQUID MASS DENSITY 997 kg/m3 still belongs to the earlier component WATER", "valid=0"},
      {"not in the set", {}, {}, {}, "MYGOO", "LIQUID VISCOSITY", "not-in-set",
       "LIQUID VISCOSITY was not filled: the set \"MYGOO - Default\" has no LIQUID VISCOSITY",
       "GetValueWithInheritance name=\"LIQUID VISCOSITY\" none"},
      {"units not convertible", {}, {}, {}, "GLYCOL", "LIQUID VISCOSITY", "units-not-convertible",
       "the set's LIQUID VISCOSITY 16 mPas cannot be converted into the slot's \"cP\" (unknown units \"mPas\")",
       "units_adjust from=\"mPas\" to=\"cP\" value=16 converted=nan result=0"},
      {"the slot holds a number", {Slot("LIQUID MASS DENSITY", "1000\nkg/m3", "Loc=2000")}, {}, {}, "WATER",
       "LIQUID MASS DENSITY", "holds-number",
       "LIQUID MASS DENSITY was not filled with 997 kg/m3: it holds 1000 kg/m3 already (Loc=2000, user-entered)",
       "list2_get_slot_value \"LIQUID MASS DENSITY\" -> \"1000\\nkg/m3\""},
      {"a molecular weight of the earlier component", {}, {"WATER"}, {}, "MYGOO", "MOLECULAR WEIGHT",
       "no-molecular-weight",
       "the property library knows no molecular weight for \"MYGOO\" (its set gives neither FORMULA nor "
       "MOLECULAR WEIGHT); its 18.015000 g/mol still belongs to the earlier component WATER",
       "lib_mw name=\"MYGOO\" -> nan"},
  };
  for (const NoteRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The stream is written anew for each mode, because `set` edits the file in place: a second
    // pick on the first one's result would start from filled slots and could give other notes.
    for (bool asJson : {false, true}) {
      const std::string s = Stream(std::string(asJson ? "j-" : "t-") + "s.json", row.stream);
      for (const std::string& earlier : row.before)
        ASSERT_EQ(Host({"set", s, "PRIMARY FLUID COMPONENT", earlier}).status, 0);
      // The output option goes after the row's own, so that a --cache-dir and its path stay next
      // to each other.
      std::vector<std::string> options = row.options;
      options.push_back(asJson ? "--json" : "--trace");
      const HostRun run = Host({"set", s, "PRIMARY FLUID COMPONENT", row.component}, options);
      // A hook that did less is not an error: the edit itself succeeded, so the status stays 0 and
      // the note is the only sign of it.
      ASSERT_EQ(run.status, 0) << run.err;
      if (!asJson) {
        // The leading newline requires the note to start a line of its own, after other output.
        EXPECT_TRUE(Has(run.out, "\nnote: ")) << run.out;
        EXPECT_TRUE(Has(run.out, row.text)) << run.out;
        EXPECT_TRUE(Has(run.out, row.traced)) << run.out;
        continue;
      }
      // The whole of the output has to parse as one document, so a stray line of text under --json
      // fails here.
      const json out = json::parse(run.out);
      bool found = false;
      // One pick can raise several notes, so any that matches in kind, slot and text is enough;
      // their order and number are left open.
      for (const json& note : out["notes"])
        found = found || (note["kind"] == row.kind && note["slot"] == (row.slot.empty() ? json() : json(row.slot)) &&
                          Has(note["text"].get<std::string>(), row.text));
      EXPECT_TRUE(found) << out["notes"].dump(1);
    }
  }
}

// The kinds are those of the test above, but the wording differs: for a module that is not its own
// the host can tell what was asked and answered, not why, so the texts speak of what "the module"
// read, asked for or did not write.
TEST_F(NotesTest, AnotherModulesNotesSayWhatItsCallsShowed) {
  const std::string other = P("Other.so");
  // The copy behaves exactly as the module does, so the different wording can come only from its
  // being loaded from another file.
  fs::copy_file(TOLVIK_MODULE_PATH, other);
  struct Row {
    std::string component;
    std::vector<json> stream;
    std::string kind, text;
  };
  const std::vector<Row> rows = {
      {"WATERR", {}, "no-set",
       "The module asked the store " + Cache() + "/DefProp for \"WATERR - Default\", which it does not hold"},
      {"WATER", {Slot("TEMPERATURE", "30\nC", "Loc=2000")}, "user-value",
       "The module read TEMPERATURE, 30 C (Loc=2000, user-entered), and made no further call: it opened no set."},
      {"HALF", {}, "phase-undecidable", "read VAPOR FRACTION from \"HALF - Default\", which has none, and wrote no default"},
      {"GLYCOL", {}, "units-not-convertible",
       "units_adjust could not convert LIQUID VISCOSITY 16 mPas from \"GLYCOL - Default\" into \"cP\""},
  };
  for (const Row& row : rows) {
    const std::string s = Stream("s.json", row.stream);
    // The module is named by an option, while the store is still the fixture's, whose path the
    // first row expects in its text.
    const HostRun run = Host({"set", s, "PRIMARY FLUID COMPONENT", row.component}, {"--module", other, "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    bool found = false;
    const json out = json::parse(run.out);
    for (const json& note : out["notes"])
      found = found || (note["kind"] == row.kind && Has(note["text"].get<std::string>(), row.text));
    EXPECT_TRUE(found) << row.component << ": " << run.out;
  }
}

// The hooks add the flows' numbers without regard to units, and the note gives the balance that
// results once they are converted. In the first row the hook makes the total 8000 + 2 = 8002,
// while 2 t/h is 2000 kg/h, so the phase sum is 10000 kg/h and the difference, total less sum, is
// -1998 kg/h.
TEST_F(NotesTest, MixedUnitFlowsGiveTheBalanceInTheTotalsUnits) {
  struct Row {
    const char* name;
    std::vector<json> stream;
    // With empty units the edit gives a number alone and the slot's own units apply.
    std::string slot, value, units;  // the edit
    std::string note;                // empty: no note
  };
  // The total's units are the measure: with a total in t/h, 3000 kg/h of liquid counts as 3 t/h
  // against a total of 3000. The last row starts all in lb/h and gets its mix from the edit: 5
  // kg/h is 11.0231131092 lb/h, beside a total of 5. Spelling alone makes no mix, as lb/h and
  // lb/hr show.
  const std::vector<Row> rows = {
      {"solid in t/h beside kg/h",
       {Slot("TOTAL MASS FLOW", "\nkg/h"), Slot("LIQUID MASS FLOW", "8000\nkg/h"), Slot("VAPOR MASS FLOW", "\nkg/h"),
        Slot("SOLID MASS FLOW", "\nt/h")},
       "SOLID MASS FLOW", "2", "",
       "(TOTAL MASS FLOW kg/h, LIQUID MASS FLOW kg/h, VAPOR MASS FLOW kg/h, SOLID MASS FLOW t/h), and the "
       "mass-balance hooks add the numbers as they stand. In kg/h, the total's units: phase sum 10000 kg/h, total "
       "8002 kg/h, difference -1998 kg/h; out of balance."},
      {"a total in t/h",
       {Slot("TOTAL MASS FLOW", "\nt/h"), Slot("LIQUID MASS FLOW", "\nkg/h"), Slot("VAPOR MASS FLOW", "\nt/h"),
        Slot("SOLID MASS FLOW", "\nt/h")},
       "LIQUID MASS FLOW", "3000", "", "In t/h, the total's units: phase sum 3 t/h, total 3000 t/h"},
      {"a flow that is no mass flow",
       {Slot("TOTAL MASS FLOW", "\nkg/h"), Slot("LIQUID MASS FLOW", "\nm3/h"), Slot("VAPOR MASS FLOW", "\nkg/h"),
        Slot("SOLID MASS FLOW", "\nkg/h")},
       "LIQUID MASS FLOW", "5", "",
       "The balance cannot be put in one unit: LIQUID MASS FLOW 5 m3/h cannot be put in the total's units \"kg/h\""},
      {"lb/h and lb/hr are the same units",
       {Slot("LIQUID MASS FLOW", "\nlb/hr"), Slot("VAPOR MASS FLOW", "\nlb/hr")}, "LIQUID MASS FLOW", "5", "", ""},
      {"one unit", {}, "LIQUID MASS FLOW", "5", "", ""},
      {"units given with the edit", {}, "LIQUID MASS FLOW", "5", "kg/h",
       "In lb/h, the total's units: phase sum 11.0231131092 lb/h, total 5 lb/h"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string s = Stream("s.json", row.stream);
    std::vector<std::string> args = {"set", s, row.slot, row.value};
    if (!row.units.empty()) args.push_back(row.units);
    HostRun run = Host(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // This compares presence with expectation, so it also fails when a note appears for flows that
    // agree. The next check says nothing for a row with an empty note.
    EXPECT_EQ(Has(run.out, "note: The mass flows do not all carry the same units"), !row.note.empty()) << run.out;
    EXPECT_TRUE(Has(run.out, row.note)) << run.out;
    args.insert(args.begin(), "--json");
    // The same edit is made again on the stream already edited. It sets the same number, so the
    // sums and the note have to come out unchanged.
    run = Host(args);
    const json notes = json::parse(run.out)["notes"];
    if (row.note.empty()) {
      // With nothing to say, notes is an empty array, not null or absent.
      EXPECT_EQ(notes, json::array()) << run.out;
    } else {
      // Exactly one note is expected, however many flows differ; the assertion also guards the
      // indexing below.
      ASSERT_EQ(notes.size(), 1u) << run.out;
      // The note belongs to the total, even though the edit was made to a phase flow.
      EXPECT_EQ(notes[0]["slot"], "TOTAL MASS FLOW");
      EXPECT_EQ(notes[0]["kind"], "mixed-units");
      EXPECT_TRUE(Has(notes[0]["text"].get<std::string>(), row.note)) << notes[0]["text"];
    }
  }
}

// The weight is looked for in the component's set when the component table has none. FORMULA gives
// 192.176 + 34.272 = 226.448 for C16H34, and 350 kg/kmol is the same number in g/mol. WATER's set
// gives neither, so its 18.015 shows the table at work.
TEST_F(NotesTest, TheUsersComponentsGetAMolecularWeightFromTheirSet) {
  struct Row {
    const char* component;
    std::string weight;  // the saved value text of MOLECULAR WEIGHT
  };
  // C16H34 with the standard atomic weights: 16 x 12.011 + 34 x 1.008.
  for (const Row& row : std::vector<Row>{{"MYOIL", "226.448000\ng/mol"},  // its FORMULA
                                         {"MYWAX", "350.000000\ng/mol"},  // its MOLECULAR WEIGHT, from kg/kmol
                                         {"WATER", "18.015000\ng/mol"},   // the component table's, as before
                                         {"MYGOO", "\ng/mol"}}) {         // neither: nothing written
    // A fresh stream for each component, as a weight left from the one before would hide that
    // MYGOO writes nothing.
    const std::string s = Stream("s.json");
    ASSERT_EQ(Host({"set", s, "PRIMARY FLUID COMPONENT", row.component}).status, 0);
    EXPECT_EQ(Saved(s, "MOLECULAR WEIGHT"), row.weight) << row.component;
  }
}

// `show` judges the stream as it stands, with no edit and no hook call to explain, so the rows
// write finished values straight into the file.
TEST_F(NotesTest, ShowGivesTheStreamsStatusWhereOneApplies) {
  struct Row {
    const char* name;
    std::vector<json> stream;
    std::string kind, line;  // empty: no status line
  };
  // The difference is the total less the phase sum: 10 - (4 + 5) = 1 lb/h. Defaults are compared
  // after conversion, so 77 F agrees with WATER's 25 C, and 2204.62262185 lb/h with its flow of
  // 1000 kg/h. Loc=2006 marks a value as defaulted, and it is this mark that has it compared with
  // the set.
  const std::vector<Row> rows = {
      {"nothing to say", {}, "", ""},
      {"in balance", {Slot("TOTAL MASS FLOW", "9\nlb/h"), Slot("LIQUID MASS FLOW", "4\nlb/h"),
                      Slot("VAPOR MASS FLOW", "5\nlb/h")}, "", ""},
      {"out of balance", {Slot("TOTAL MASS FLOW", "10\nlb/h"), Slot("LIQUID MASS FLOW", "4\nlb/h"),
                          Slot("VAPOR MASS FLOW", "5\nlb/h")},
       "out-of-balance", "Out of mass balance by 1 lb/h: phase sum 9 lb/h, total 10 lb/h, difference 1 lb/h."},
      {"mixed units", {Slot("TOTAL MASS FLOW", "8002\nkg/h"), Slot("LIQUID MASS FLOW", "8000\nkg/h"),
                       Slot("SOLID MASS FLOW", "2\nt/h")},
       "mixed-units", "In kg/h, the total's units: phase sum 10000 kg/h, total 8002 kg/h, difference -1998 kg/h"},
      {"unknown units", {Slot("LIQUID VISCOSITY", "0.9\nmPas")}, "unknown-units",
       "LIQUID VISCOSITY: the units service does not know the units \"mPas\"."},
      {"a default that the set does not give",
       {Slot("PRIMARY FLUID COMPONENT", "WATER"), Slot("LIQUID MASS DENSITY", "900\nkg/m3", "Loc=2006")},
       "defaulted-differs",
       "LIQUID MASS DENSITY 900 kg/m3 is marked defaulted (Loc=2006), but the set \"WATER - Default\" gives 997 kg/m3."},
      {"a default that the set has no number for",
       {Slot("PRIMARY FLUID COMPONENT", "MYGOO"), Slot("LIQUID VISCOSITY", "0.89\ncP", "Loc=2006")},
       "defaulted-differs", "but the set \"MYGOO - Default\" gives no number for it."},
      {"the set's default, converted", {Slot("PRIMARY FLUID COMPONENT", "WATER"), Slot("TEMPERATURE", "77\nF", "Loc=2006"),
                                        Slot("TOTAL MASS FLOW", "2204.62262185\nlb/h", "Loc=2006")}, "", ""},
      {"a component the store lacks", {Slot("PRIMARY FLUID COMPONENT", "WATERR")}, "no-set",
       "has no set \"WATERR - Default\" for the component WATERR; the closest components: WATER."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string s = Stream("s.json", row.stream);
    HostRun run = Host({"show", s});
    ASSERT_EQ(run.status, 0) << run.err;
    // Fails on a missing status line and on one too many alike.
    EXPECT_EQ(Has(run.out, "\nstatus: "), !row.line.empty()) << run.out;
    EXPECT_TRUE(Has(run.out, row.line)) << run.out;
    run = Host({"--json", "show", s});
    ASSERT_EQ(run.status, 0) << run.err;
    const json status = json::parse(run.out)["status"];
    // The object and all its keys are there even when no line applies, so a reader of the JSON
    // need not test for them.
    ASSERT_TRUE(status.is_object()) << run.out;
    for (const char* key : {"mass_balance", "unknown_units", "defaulted_differ", "component", "lines"})
      EXPECT_TRUE(status.contains(key)) << key;
    if (row.line.empty()) {
      EXPECT_EQ(status["lines"], json::array());
    } else {
      // Each row causes a single line, so a second one means that a check fired where it should
      // not.
      ASSERT_EQ(status["lines"].size(), 1u) << status.dump(1);
      EXPECT_EQ(status["lines"][0]["kind"], row.kind);
      EXPECT_TRUE(Has(status["lines"][0]["text"].get<std::string>(), row.line));
    }
  }
  // The figures behind the lines.
  const std::string s = Stream("s.json", {Slot("TOTAL MASS FLOW", "10\nlb/h"), Slot("LIQUID MASS FLOW", "4\nlb/h"),
                                          Slot("LIQUID VISCOSITY", "0.9\nmPas"), Slot("PRIMARY FLUID COMPONENT", "WATERR")});
  // Three findings at once, read as data and not as text. The vapor and solid flows have no
  // number, so the phase sum is 4 and the difference 10 - 4 = 6.
  const json status = json::parse(Host({"--json", "show", s}).out)["status"];
  EXPECT_EQ(status["mass_balance"]["state"], "out of balance");
  EXPECT_EQ(status["mass_balance"]["units"], "lb/h");
  EXPECT_EQ(status["mass_balance"]["difference"], 6.0);
  EXPECT_EQ(status["unknown_units"], (json::array({{{"slot", "LIQUID VISCOSITY"}, {"units", "mPas"}}})));
  // The missing set is reported as false together with the closest names, so the two can be told
  // apart from a component that was not looked up.
  EXPECT_EQ(status["component"]["in_store"], false);
  EXPECT_EQ(status["component"]["closest"], json::array({"WATER"}));
}

// It needs no fixture: the sample is a fixed file, `show` is run on it without a --cache-dir, and
// nothing is edited.
TEST(ShippedSample, ShowsNoStatusLine) {
  const HostRun run = RunHost({"show", TOLVIK_SAMPLE_STREAM});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(Has(run.out, "status:")) << run.out;
  const json status = json::parse(RunHost({"--json", "show", TOLVIK_SAMPLE_STREAM}).out)["status"];
  EXPECT_EQ(status["lines"], json::array());
  // A stream without phase flows has a state of its own, which is neither in nor out of balance
  // and gives no line.
  EXPECT_EQ(status["mass_balance"]["state"], "no phase flows");
}

}  // namespace
