// tolvik-host run as a process on real stream files: the history that every
// saved edit leaves beside its stream (what the edit and its hook changed,
// the boxes' answers, the file's rules, its cap), undo (all slots and
// markers back, byte for byte; refused after another edit), new, copy and
// rename (never overwriting, the history moved along) and the CSV export.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// The helpers read the files afresh on each call, so a test sees what the process left on disk.
// Tests drop to RunHost where they need the error text or the plain output, which Run does not
// hand back.
class StreamOpsTest : public tolvik_test::StreamFileTest {
 protected:
  // An earlier s.json is replaced, but a history beside it stays. A test that calls this once per
  // round must therefore remove the history itself, or the next round starts with old entries.
  std::string Sample() {
    fs::copy_file(TOLVIK_SAMPLE_STREAM, P("s.json"), fs::copy_options::overwrite_existing);
    return P("s.json");
  }
  // The name gets a dot before it and a suffix after it: "s.json" gives ".s.json.history".
  std::string HistoryPath(const std::string& name = "s.json") { return P("." + name + ".history"); }
  // The history's entries as its lines hold them.
  std::vector<json> History(const std::string& name = "s.json") {
    std::vector<json> entries;
    std::istringstream lines(Read(HistoryPath(name)));
    // One JSON document a line. A line that does not parse throws, which fails the test; an empty
    // text gives no entries.
    for (std::string line; std::getline(lines, line);) entries.push_back(json::parse(line));
    return entries;
  }
  // A wrong exit status is reported with the process's error text but does not stop the test.
  // Output that is not JSON gives a discarded value instead of an exception here, so a command run
  // through this needs --json.
  static json Run(const std::vector<std::string>& args, int status = 0) {
    HostRun run = RunHost(args);
    EXPECT_EQ(run.status, status) << run.err;
    return json::parse(run.out, nullptr, false);
  }
};

json SlotOf(const std::string& path, const std::string& name) {
  const json doc = json::parse(tolvik_test::ReadFile(path));
  for (const json& slot : doc["slots"])
    if (slot["name"] == name) return slot;
  // An unknown name gives a null, whose "value" is null too and so equals no text, not even "". A
  // missing slot thus fails a comparison with an empty value.
  return json();
}

TEST_F(StreamOpsTest, EachSavedEditRecordsEverySlotThatItAndItsHookChanged) {
  const std::string s = Sample();
  // An empty hook means that the entry must have no "hook" member at all; boxes counts the answers
  // that the hook's entry must list.
  struct Case {
    std::vector<std::string> args;
    std::string command, hook;
    size_t boxes;
  };
  // The cases run in this order on one stream and one history, so after case i the history holds i
  // + 1 entries. Reordering them also moves the count of 11 slots that is checked for the first.
  const std::vector<Case> cases = {
      {{"--json", "--answer", "yes", "set", s, "PRIMARY FLUID COMPONENT", "WATER"}, "set", "PFCUpdate", 0},
      {{"--json", "--answer", "yes", "set", s, "BASE STREAM", "S-7"}, "set", "BaseStreamUpdate", 1},
      {{"--json", "convert", s, "TEMPERATURE", "C"}, "convert", "", 0},
      {{"--json", "call", s, "LiqMassFlowUpdate"}, "call", "LiqMassFlowUpdate", 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The last argument but one tells the cases apart: the slot's name for set and convert, the
    // stream's path for call.
    SCOPED_TRACE(c.args[c.args.size() - 2]);
    const json outcome = Run(c.args);
    const std::vector<json> history = History();
    // This must stop the test on a mismatch, since back() on an empty vector is undefined.
    ASSERT_EQ(history.size(), i + 1);
    const json& entry = history.back();
    EXPECT_EQ(entry["origin"], "command line");
    EXPECT_EQ(entry["command"], c.command);
    EXPECT_EQ(entry["id"], outcome["history_entry"]);
    EXPECT_EQ(entry["id"].get<std::string>().size(), 16u);
    EXPECT_EQ(entry["time"].get<std::string>().size(), 24u) << entry["time"];
    if (c.hook.empty()) {
      EXPECT_FALSE(entry.contains("hook"));
    } else {
      EXPECT_EQ(entry["hook"]["name"], c.hook);
      // The result recorded must be the one that the command itself printed.
      EXPECT_EQ(entry["hook"]["result"], outcome["result"]);
      ASSERT_EQ(entry["hook"]["boxes"].size(), c.boxes);
      // Indexing an empty array through a const reference is undefined, so the first box is read
      // only where one is expected. "option" stands for the --answer given on the command line.
      if (c.boxes) {
        EXPECT_EQ(entry["hook"]["boxes"][0]["answered_by"], "option");
      }
    }
    // Every slot that the file shows changed, with its texts before and after.
    std::map<std::string, json> changed;
    for (const json& slot : entry["slots"]) changed[slot["name"]] = slot;
    const json saved = json::parse(Read(s));
    for (const json& slot : saved["slots"]) {
      const std::string name = slot["name"];
      // Slots that the entry does not list are passed over; for the listed ones "after" must equal
      // what the file now holds.
      if (!changed.count(name)) continue;
      EXPECT_EQ(changed[name]["after"]["value"], slot["value"]) << name;
      EXPECT_EQ(changed[name]["after"]["facets"], slot["facets"]) << name;
      // An entry must not list a slot whose state stayed the same.
      EXPECT_NE(changed[name]["before"], changed[name]["after"]) << name;
    }
    // The check from the other side: a change that the command reported must be in the entry. An
    // outcome without "changes" counts as an empty list.
    for (const json& change : outcome.value("changes", json::array())) EXPECT_TRUE(changed.count(change["slot"]));
    if (i == 0) {
      EXPECT_EQ(changed.size(), 11u) << "the person's slot and the ten that PFCUpdate filled";
    }
  }
  // The history as the stream file is kept: private, one link, the owner's.
  struct stat st;
  ASSERT_EQ(stat(HistoryPath().c_str(), &st), 0);
  // The mask takes in the set-id and sticky bits besides the permissions, so a stray one of those
  // fails too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_uid, geteuid());

  const json shown = Run({"--json", "history", s});
  EXPECT_EQ(shown["history"].size(), 4u);
  EXPECT_EQ(shown["history"][0], History()[0]);
  HostRun text = RunHost({"history", s});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("4 entries, oldest first"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("hook PFCUpdate (slotName \"PRIMARY FLUID COMPONENT\") returned 1"), std::string::npos);
}

TEST_F(StreamOpsTest, UndoRestoresEverySlotAndMarkerByteForByteAndWalksBack) {
  const std::string s = Sample();
  const std::string original = Read(s);
  Run({"--json", "set", s, "PRIMARY FLUID COMPONENT", "WATER"});
  const std::string afterPfc = Read(s);
  Run({"--json", "set", s, "DESCRIPTION", "second"});

  // With no --entry, undo takes the newest edit still standing: first DESCRIPTION, then, passing
  // over that edit and its undo, the component.
  json undone = Run({"--json", "undo", s});
  EXPECT_EQ(undone["undone"]["slot"], "DESCRIPTION");
  EXPECT_EQ(Read(s), afterPfc);
  undone = Run({"--json", "undo", s});
  EXPECT_EQ(undone["undone"]["slot"], "PRIMARY FLUID COMPONENT");
  EXPECT_EQ(undone["slots"].size(), 11u);
  EXPECT_EQ(Read(s), original) << "the markers that PFCUpdate wrote are gone with its values";
  const std::vector<json> history = History();
  // Two edits and two undos: an undo appends an entry of its own and removes none. "undoes" ties
  // it to the edit by id, here the first entry.
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[3]["command"], "undo");
  EXPECT_EQ(history[3]["undoes"], history[0]["id"]);
  EXPECT_FALSE(history[3].contains("hook")) << "undo calls no hook";

  // Both edits are undone by now, and a plain undo does not pick the undo entries themselves, so
  // nothing is left to take.
  HostRun nothing = RunHost({"undo", s});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_NE(nothing.err.find("its history holds no edit to undo"), std::string::npos) << nothing.err;
  // An undo undone: the undo's own entry named.
  Run({"--json", "undo", "--entry", history[3]["id"], s});
  // history[3] had taken back the component, so undoing it brings back the stream as PFCUpdate
  // left it, not the original.
  EXPECT_EQ(Read(s), afterPfc);
}

TEST_F(StreamOpsTest, AnUndoOverASlotChangedSinceIsRefusedShowingTheConflict) {
  const std::string s = Sample();
  Run({"--json", "set", s, "PRIMARY FLUID COMPONENT", "WATER"});
  const std::string pfc = History()[0]["id"];
  // TEMPERATURE is among the slots that PFCUpdate filled, with 77 F. Changing it by hand makes one
  // slot of the first entry differ from the state which that entry left.
  Run({"--json", "set", s, "TEMPERATURE", "30", "C"});
  const std::string before = Read(s);
  HostRun run = RunHost({"--json", "undo", "--entry", pfc, s});
  EXPECT_EQ(run.status, 2);
  // The message shows the line feed between figure and units as a backslash and an n, while the
  // JSON below holds the real character.
  EXPECT_NE(run.err.find("1 slot changed since (slot \"TEMPERATURE\" holds \"30\\nC\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("not \"77\\nF\", facets \"Loc=2006\"); nothing was changed"), std::string::npos) << run.err;
  // A refusal still prints its JSON on standard output, along with the error text and exit status
  // 2.
  const json refused = json::parse(run.out);
  EXPECT_TRUE(refused["conflict"]);
  ASSERT_EQ(refused["conflicts"].size(), 1u);
  EXPECT_EQ(refused["conflicts"][0]["now"]["value"], "30\nC");
  EXPECT_EQ(Read(s), before);
  // The two sets remain the only entries: a refused undo records nothing.
  EXPECT_EQ(History().size(), 2u);

  HostRun unknown = RunHost({"undo", "--entry", "0123456789abcdef", s});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("holds no entry \"0123456789abcdef\""), std::string::npos) << unknown.err;
}

TEST_F(StreamOpsTest, AnEntryHoldingWhatNoStreamMayHoldIsNeverWrittenBack) {
  // A history edited by hand: a text with a NUL (which JSON can carry), a
  // tag that is a fraction, one beyond 64 bits.
  const std::vector<json> tampered = {std::string("a\0b", 3), 1.5, 184467440737109551615.0};
  for (const json& value : tampered) {
    SCOPED_TRACE(value.dump());
    const std::string s = Sample();
    // Sample replaces the stream but not the history, and History()[0] below must be this round's
    // edit.
    fs::remove(HistoryPath());
    Run({"--json", "set", s, "DESCRIPTION", "typed"});
    json entry = History()[0];
    // The text goes into the value and the two numbers into the tag, so each round spoils one
    // field of an otherwise genuine entry.
    entry["slots"][0]["before"][value.is_string() ? "value" : "tag"] = value;
    tolvik_test::WriteFile(HistoryPath(), entry.dump() + "\n");
    // Mode 0600, as the program keeps its history, so that the refusal comes from the entry's
    // content and not from the file's mode.
    fs::permissions(HistoryPath(), fs::perms::owner_read | fs::perms::owner_write);
    const std::string before = Read(s);
    HostRun run = RunHost({"undo", s});
    EXPECT_EQ(run.status, 2);
    // The spoiled entry is passed over as if it were not there, and as it is the sole one, no edit
    // is left to undo.
    EXPECT_NE(run.err.find("its history holds no edit to undo"), std::string::npos) << run.err;
    EXPECT_EQ(Read(s), before);
    EXPECT_EQ(RunHost({"show", s}).status, 0);
  }
}

TEST_F(StreamOpsTest, AtItsCapTheHistoryDropsItsOldestEntries) {
  const std::string s = Sample();
  Run({"--json", "set", s, "DESCRIPTION", "first"});
  // A genuine entry serves as the pattern, so the older ones differ from real ones only in id and
  // value.
  const json model = History()[0];
  // 4.5 MiB of older entries, each numbered in its value.
  std::string older;
  for (int i = 0; older.size() < (4u << 20) + (1u << 19); ++i) {
    json entry = model;
    entry["id"] = "old" + std::to_string(i);
    // The padding makes an entry larger than 2000 bytes, so fewer than 2400 of them pass the cap
    // well over twice.
    entry["value"] = std::to_string(i) + std::string(2000, 'x');
    older += entry.dump() + "\n";
  }
  tolvik_test::WriteFile(HistoryPath(), older);
  fs::permissions(HistoryPath(), fs::perms::owner_read | fs::perms::owner_write);
  Run({"--json", "set", s, "DESCRIPTION", "newest"});
  const std::vector<json> history = History();
  EXPECT_LE(fs::file_size(HistoryPath()), 2u << 20);
  // The cap is 2 MiB, 2097152 bytes. Whole entries are dropped, so the file may end a little short
  // of it; 4096 bytes leave room for one entry and show that no more went than had to.
  EXPECT_GT(fs::file_size(HistoryPath()), (2u << 20) - 4096);
  EXPECT_EQ(history.back()["value"], "newest");
  EXPECT_NE(history.front()["id"], "old0") << "the oldest entries are dropped";
  // The newest of the older ones stay, in order.
  const std::string last = history[history.size() - 2]["id"];
  // The right side finds the last older entry written, the left side the one kept just before the
  // newest. Equal positions mean they are the same: had old0 to old2299 been written, it must be
  // old2299. The pattern relies on dump() putting no space after the colon.
  EXPECT_EQ(older.rfind("\"id\":\"" + last + "\""), older.rfind("\"id\":\"old"));
  EXPECT_TRUE(TempFiles(dir_).empty());
}

TEST_F(StreamOpsTest, AHistoryThatIsNotTheStreamOwnersPlainFileRefusesTheEditBeforeTheHook) {
  struct Case {
    const char* what;
    std::function<void(const std::string& history)> make;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"a symbolic link", [this](const std::string& h) { fs::create_symlink(P("elsewhere"), h); }, "symbolic link"},
      {"a second hard link",
       [this](const std::string& h) {
         tolvik_test::WriteFile(P("other"), "");
         fs::create_hard_link(P("other"), h);
       },
       "2 hard links"},
      {"a directory", [](const std::string& h) { fs::create_directory(h); }, "not a regular file (a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string s = Sample();
    // The obstacle has to stand before the edit, as the program would otherwise create a history
    // of its own there.
    c.make(HistoryPath());
    const std::string before = Read(s);
    // BASE STREAM is used because its hook raises a box. The run is without --json, so empty
    // output below shows that the hook was not reached.
    HostRun run = RunHost({"--answer", "yes", "set", s, "BASE STREAM", "S-9"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(".s.json.history: cannot keep the stream's history"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "the hook ran";
    EXPECT_EQ(Read(s), before);
    // remove_all takes a directory as well, and of a symbolic link only the link. Removing "other"
    // is no error in the rounds that did not make it.
    fs::remove_all(HistoryPath());
    fs::remove(P("other"));
  }
}

TEST_F(StreamOpsTest, NewCopyAndRenameMakeStreamsAndNeverOverwrite) {
  const std::string s = Sample();
  Run({"--json", "set", s, "PRIMARY FLUID COMPONENT", "WATER"});

  const json made = Run({"--json", "new", s, P("fresh.json")});
  EXPECT_EQ(made["slots"], 20);
  const json fresh = json::parse(Read(P("fresh.json")));
  EXPECT_EQ(fresh["stream"], "fresh");
  const json sample = json::parse(Read(s));
  for (size_t i = 0; i < fresh["slots"].size(); ++i) {
    const json& slot = fresh["slots"][i];
    const std::string value = sample["slots"][i]["value"];
    const size_t lf = value.find('\n');
    // A new stream keeps a value from its line feed on, which leaves the units without the figure:
    // "77\nF" becomes "\nF", and a value without a line feed becomes empty.
    EXPECT_EQ(slot["value"], lf == std::string::npos ? "" : value.substr(lf)) << slot["name"];
    EXPECT_EQ(slot["tag"], 0);
    EXPECT_EQ(slot["facets"], "");
  }
  ASSERT_EQ(History("fresh.json").size(), 1u);
  EXPECT_EQ(History("fresh.json")[0]["command"], "new");

  Run({"--json", "copy", s, P("copy.json")});
  EXPECT_EQ(Read(P("copy.json")), Read(s));
  ASSERT_EQ(History("copy.json").size(), 1u) << "a history of its own";
  EXPECT_EQ(History("copy.json")[0]["from"], s);

  Run({"--json", "rename", s, P("moved.json")});
  EXPECT_FALSE(fs::exists(s));
  EXPECT_FALSE(fs::exists(HistoryPath()));
  const std::vector<json> moved = History("moved.json");
  // The set made before the move, then the rename's own entry.
  ASSERT_EQ(moved.size(), 2u) << "the history moved along";
  EXPECT_EQ(moved[0]["slot"], "PRIMARY FLUID COMPONENT");
  EXPECT_EQ(moved[1]["command"], "rename");
  // The newest entry is the rename, yet undo passes over it and takes back the set, leaving the
  // component slot empty as in the sample.
  Run({"--json", "undo", P("moved.json")});
  EXPECT_EQ(SlotOf(P("moved.json"), "PRIMARY FLUID COMPONENT")["value"], "");

  // Each refuses a name that is taken, by a file or by a history left behind.
  const std::string copyBefore = Read(P("copy.json"));
  // A history without its stream. The name orphan.json is free, but a stream made there would take
  // over a stranger's history.
  tolvik_test::WriteFile(P(".orphan.json.history"), "");
  for (const char* command : {"new", "copy", "rename"}) {
    for (const std::string& target : {P("copy.json"), P("orphan.json")}) {
      SCOPED_TRACE(std::string(command) + " " + target);
      HostRun run = RunHost({command, P("moved.json"), target});
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find(target.find("orphan") != std::string::npos ? "move it away first"
                                                                        : "a file of that name exists"),
                std::string::npos)
          << run.err;
      // This matters most for rename, which must not give up the source when the target is
      // refused.
      EXPECT_TRUE(fs::exists(P("moved.json")));
    }
  }
  EXPECT_EQ(Read(P("copy.json")), copyBefore);
  EXPECT_FALSE(fs::exists(P("orphan.json")));
  EXPECT_TRUE(TempFiles(dir_).empty());
}

// The cells of a CSV text as RFC 4180 reads them.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // Reading starts with one row of one empty cell, and each new row gets one as well, so
  // back().back() is valid throughout.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote has to be tested before a closing one: "a""b" in quotes reads as a"b, and
      // the extra ++i skips the second quote of the pair.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') rows.back().back() += '"', ++i;
      else if (c == '"') quoted = false;
      else rows.back().back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && text[i + 1] == '\n') {
      ++i;
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  // A text that ends in CR LF leaves a row of one empty cell behind, which is no record: "a,b\r\n"
  // gives one row. An empty text gives none.
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

TEST_F(StreamOpsTest, ExportWritesEachSlotsValueUnitsAndMarkerAsCsvGuardingFormulas) {
  const std::string s = Sample();
  Run({"--json", "set", s, "PRIMARY FLUID COMPONENT", "WATER"});
  Run({"--json", "set", s, "DESCRIPTION", "=HYPERLINK(\"x\"), \"quoted\""});
  Run({"--json", "set", s, "PRESSURE", "-5", "psig"});
  HostRun run = RunHost({"export", s});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ReadCsv(run.out);
  // The header and the 20 slots, so slot i stands in row i + 1.
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"slot", "S-101 value", "S-101 units", "S-101 marker"}));
  const json stream = json::parse(Read(s));
  for (size_t i = 0; i < 20; ++i) {
    const json& slot = stream["slots"][i];
    const std::string value = slot["value"];
    const size_t lf = value.find('\n');
    SCOPED_TRACE(slot["name"].get<std::string>());
    EXPECT_EQ(rows[i + 1][0], slot["name"]);
    const std::string shown = lf == std::string::npos ? value : value.substr(0, lf);
    // The guard is an apostrophe put before the text. For an empty value shown[0] is the NUL, so
    // it stays empty.
    EXPECT_EQ(rows[i + 1][1], shown[0] == '=' ? "'" + shown : shown);
    EXPECT_EQ(rows[i + 1][2], lf == std::string::npos ? "" : value.substr(lf + 1));
  }
  EXPECT_EQ(rows[2][1], "'=HYPERLINK(\"x\"), \"quoted\"") << "a formula-like text is kept as text";
  // The minus sign alone does not call for the apostrophe, since the text reads as a number.
  EXPECT_EQ(rows[5][1], "-5") << "a number is no formula";
  // Row 4 is TEMPERATURE, filled by the hook with the facets "Loc=2006"; row 3 is the component
  // that the set command picked.
  EXPECT_EQ(rows[4][3], "2006 defaulted");
  EXPECT_EQ(rows[3][3], "2000 user");

  // Side by side: a new stream beside it, its columns after the first's.
  Run({"--json", "new", s, P("t.json")});
  run = RunHost({"export", s, P("t.json")});
  const auto both = ReadCsv(run.out);
  ASSERT_EQ(both.size(), 21u);
  // The slot names are written once: 1 + 3 + 3 columns.
  EXPECT_EQ(both[0].size(), 7u);
  EXPECT_EQ(both[0][4], "t value");
  EXPECT_EQ(both[4][1], "77");
  // The new stream has the units of TEMPERATURE but no figure, so its value cell is empty beside
  // an "F".
  EXPECT_EQ(both[4][4], "");
  EXPECT_EQ(both[4][5], "F");
}

}  // namespace
