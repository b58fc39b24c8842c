// tolvik-host serve over HTTP, as a script speaks to it, on the endpoints on
// whole streams: each edit's origin in the history (the page, the API), a
// value sent as a JSON number, undo and its refusal, new, copy and rename,
// the CSV export, a pasted block of cells (with a hook's question, and
// stopped by a refusal), the list's slot_count and the components' state and
// source.
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/host_process.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvik_test::Answer;
using tolvik_test::ServeProcess;

// Fixture shared by the tests in this file. Each test gets its own directory holding a copy of the
// sample as s.json, and its own server process on that directory. The helpers act through HTTP,
// while Slot() reads the stream file itself, so a check with it covers what reached the disk and
// not just what the server replied.
class ServeStreamsTest : public ::testing::Test {
 protected:
  // The copy comes first so that the server finds s.json when it starts. A failed ASSERT in SetUp
  // makes gtest skip the test body, so no test talks to a server that did not start.
  void SetUp() override {
    fs::copy_file(TOLVIK_SAMPLE_STREAM, P("s.json"));
    ASSERT_TRUE(server_.Start(TOLVIK_HOST_PATH, dir_)) << server_.printed();
  }
  // An exit status other than 0 fails even a test whose own checks passed. A test that stops the
  // server itself must start it again, since this stops it once more.
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0); }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }

  // Reads carry the key alone; the POSTs below send the page's full set of headers.
  Answer Get(const std::string& path) { return server_.Get(path, {{"X-Tolvik-Key", server_.key()}}); }
  // A POST as the page sends it, followed until it is done or shows a box.
  Answer Post(const std::string& path, const json& body) {
    // The first reply may already be final: a refusal, a finished edit or a box. Only status 200
    // with state "running" is followed up.
    Answer a = server_.Post(path, body.dump(), server_.PageHeaders());
    // The status is tested before the body, so the JSON of an error reply is not searched for a
    // state. A reply without "state" counts as finished. Each round takes the edit's id from the
    // reply before it, and the bound of 1000 rounds keeps a stuck edit from hanging the test.
    for (int i = 0; i < 1000 && a.status == 200 && a.json.value("state", "") == "running"; ++i)
      a = Get("/api/edits/" + a.json["edit"].get<std::string>());
    return a;
  }
  // Takes a reply whose state is "box" and sends that box's id back, which ties the answer to that
  // question. Unlike Post() it does not follow a running edit: the tests read the outcome straight
  // from this reply.
  Answer AnswerBox(const json& event, const std::string& answer) {
    return server_.Post("/api/edits/" + event["edit"].get<std::string>() + "/answer",
                        json{{"box", event["box"]["id"]}, {"answer", answer}}.dump(), server_.PageHeaders());
  }
  // Entries come oldest first, so history[0] is the first edit made. The status check is an EXPECT
  // because gtest's ASSERT macros need a function returning void.
  json History(const std::string& name = "s.json") {
    Answer a = Get("/api/streams/" + name + "/history");
    EXPECT_EQ(a.status, 200) << a.body;
    return a.json["history"];
  }
  // Gives a copy of the whole slot object, or null when no slot has that name. Indexing the null
  // gives null again, so a comparison with an expected string fails instead of crashing.
  json Slot(const std::string& name, const std::string& slot) {
    const json doc = json::parse(tolvik_test::ReadFile(P(name)));
    for (const json& s : doc["slots"])
      if (s["name"] == slot) return s;
    return json();
  }

  // The order of these members matters: dir_ refers to what scratch_.path() returns, so scratch_
  // must be built before it. server_, declared last, is destroyed first, while the directory
  // object still exists.
  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
  ServeProcess server_;
};

// A stored value is the figure, a newline and the units. The edits here send no units, so the slot
// keeps its own: 25 becomes "25\nF". dump() already writes -1.5e-3 as -0.0015 in the request, and
// that is the text expected in the stream.
TEST_F(ServeStreamsTest, TheHistoryTellsThePageFromTheApiAndKeepsTheAnswers) {
  Answer a = Post("/api/streams/s.json/edit", {{"slot", "TEMPERATURE"}, {"value", 25}, {"client", "page"}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(Slot("s.json", "TEMPERATURE")["value"], "25\nF") << "a JSON number as the person's text";
  a = Post("/api/streams/s.json/edit", {{"slot", "PRESSURE"}, {"value", -1.5e-3}});
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(Slot("s.json", "PRESSURE")["value"], "-0.0015\npsig");
  a = Post("/api/streams/s.json/edit", {{"slot", "BASE STREAM"}, {"value", "S-9"}, {"client", "script"}});
  // AnswerBox() needs the edit and box ids, which a reply in another state need not have, so the
  // test ends here if no question came.
  ASSERT_EQ(a.json["state"], "box") << a.body;
  a = AnswerBox(a.json, "yes");
  ASSERT_EQ(a.status, 200) << a.body;

  const json history = History();
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0]["origin"], "page");
  EXPECT_EQ(history[1]["origin"], "API");
  EXPECT_EQ(history[2]["origin"], "API") << "only the page's own word makes an edit the page's";
  EXPECT_EQ(history[2]["hook"]["boxes"][0]["answered_by"], "page");
  // The "yes" sent above is kept in the history as a number, not as the word.
  EXPECT_EQ(history[2]["hook"]["boxes"][0]["answer"], 6);
  // The outcome names the entry it wrote, the same kind of id that undo takes as "entry".
  EXPECT_EQ(history[2]["id"], a.json["outcome"]["history_entry"]);
  EXPECT_EQ(Get("/api/streams/missing.json/history").status, 404);
}

// Choosing WATER also set TEMPERATURE to 77 F, and the second edit then replaced that with 30 C.
// Undoing the first edit alone would overwrite the later one, so it is refused, and the conflict
// lists the value that the entry had left in the slot.
TEST_F(ServeStreamsTest, UndoRestoresTheEditOrShowsTheConflict) {
  const std::string original = tolvik_test::ReadFile(P("s.json"));
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "PRIMARY FLUID COMPONENT"}, {"value", "WATER"}}).status, 200);
  const std::string pfc = History()[0]["id"];
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "TEMPERATURE"}, {"value", "30"}, {"units", "C"}}).status, 200);

  Answer refused = Post("/api/streams/s.json/undo", {{"entry", pfc}});
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_TRUE(refused.json["conflict"]);
  ASSERT_EQ(refused.json["conflicts"].size(), 1u);
  EXPECT_EQ(refused.json["conflicts"][0]["name"], "TEMPERATURE");
  EXPECT_EQ(refused.json["conflicts"][0]["expected"]["value"], "77\nF");

  // Without "entry" the latest edit not yet undone is taken: the first round undoes TEMPERATURE,
  // the second the choice of WATER. The second round does not undo the first one, although that is
  // by then the newest entry.
  for (int i = 0; i < 2; ++i) {
    Answer undone = Post("/api/streams/s.json/undo", {{"client", "page"}});
    ASSERT_EQ(undone.status, 200) << undone.body;
  }
  EXPECT_EQ(tolvik_test::ReadFile(P("s.json")), original);
  const json history = History();
  // Two edits and two undos. The refused undo left no entry.
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[3]["undoes"], pfc);
  EXPECT_EQ(history[3]["origin"], "page");
  // Both edits are undone by now, so nothing is left to take, even with four entries in the
  // history.
  EXPECT_EQ(Post("/api/streams/s.json/undo", json::object()).status, 404);
}

TEST_F(ServeStreamsTest, NewCopyAndRenameRefuseTakenAndBadNames) {
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "DESCRIPTION"}, {"value", "kept"}}).status, 200);
  struct Case {
    std::string path;
    json body;
    int status;
    std::string says;
  };
  // The order of the rows matters, as they share one directory. The first makes n.json, the second
  // c.json, and the third turns c.json into r.json; the later 409 rows rely on n.json and r.json
  // being there. An empty "says" means that the status alone is checked.
  const std::vector<Case> cases = {
      {"/api/streams/s.json/new", {{"to", "n.json"}}, 200, ""},
      {"/api/streams/s.json/copy", {{"to", "c.json"}}, 200, ""},
      {"/api/streams/c.json/rename", {{"to", "r.json"}}, 200, ""},
      {"/api/streams/s.json/copy", {{"to", "n.json"}}, 409, "a file of that name exists"},
      {"/api/streams/s.json/new", {{"to", "s.json"}}, 409, "a file of that name exists"},
      {"/api/streams/n.json/rename", {{"to", "r.json"}}, 409, "a file of that name exists"},
      {"/api/streams/s.json/copy", {{"to", "../out.json"}}, 400, "no stream file name"},
      {"/api/streams/s.json/copy", {{"to", ".hidden.json"}}, 400, "no stream file name"},
      {"/api/streams/s.json/copy", json::object(), 400, "\"to\""},
      {"/api/streams/gone.json/copy", {{"to", "g.json"}}, 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.dump());
    Answer a = Post(c.path, c.body);
    EXPECT_EQ(a.status, c.status) << a.body;
    if (!c.says.empty()) {
      EXPECT_NE(a.json.value("error", "").find(c.says), std::string::npos) << a.body;
    }
  }
  // "new" starts with an empty description, while the copy, since renamed, carries the text typed
  // into s.json.
  EXPECT_EQ(Slot("n.json", "DESCRIPTION")["value"], "");
  EXPECT_EQ(Slot("r.json", "DESCRIPTION")["value"], "kept");
  EXPECT_FALSE(fs::exists(P("c.json")));
  const json moved = History("r.json");
  // The edit of s.json is not among the entries: a copy begins a history of its own, and a rename
  // takes that history to the new name.
  ASSERT_EQ(moved.size(), 2u) << "the copy's own history, moved along";
  EXPECT_EQ(moved[0]["command"], "copy");
  EXPECT_EQ(moved[1]["command"], "rename");
  EXPECT_FALSE(fs::exists(P("out.json")));
  Answer list = Get("/api/streams");
  // s.json, n.json and r.json; the refused rows added nothing.
  ASSERT_EQ(list.json["streams"].size(), 3u);
  for (const json& s : list.json["streams"]) EXPECT_EQ(s["slot_count"], 20) << s;
}

TEST_F(ServeStreamsTest, ExportsOneStreamOrSeveralSideBySideAsCsv) {
  // This value tests two rules at once. It begins with @, which a spreadsheet could take for a
  // formula, so the export puts an apostrophe before it; and it holds a comma, so the field is
  // quoted.
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "DESCRIPTION"}, {"value", "@SUM(A1), 2"}}).status, 200);
  ASSERT_EQ(Post("/api/streams/s.json/new", {{"to", "n.json"}}).status, 200);
  Answer one = Get("/api/streams/s.json/export");
  ASSERT_EQ(one.status, 200) << one.body;
  std::istringstream lines(one.body);
  std::string header, base, description;
  // getline cuts at the newline and leaves the carriage return, which is why the expected lines
  // end in \r.
  std::getline(lines, header);
  std::getline(lines, base);
  std::getline(lines, description);
  EXPECT_EQ(header, "slot,S-101 value,S-101 units,S-101 marker\r");
  EXPECT_EQ(base, "BASE STREAM,S-100,,\r");
  EXPECT_EQ(description, "DESCRIPTION,\"'@SUM(A1), 2\",,2000 user\r");
  Answer both = Get("/api/export/s.json/n.json");
  ASSERT_EQ(both.status, 200) << both.body;
  // Cut before the carriage return, so this expected header has none. Each stream adds three
  // columns, value, units and marker, after the one slot column.
  EXPECT_EQ(both.body.substr(0, both.body.find('\r')),
            "slot,S-101 value,S-101 units,S-101 marker,n value,n units,n marker");
  EXPECT_NE(both.body.find("\r\nTEMPERATURE,,F,,,F,\r\n"), std::string::npos) << both.body;
  EXPECT_EQ(Get("/api/export/s.json/missing.json").status, 404);
  EXPECT_EQ(Get("/api/export/s.json/..").status, 400);
}

TEST_F(ServeStreamsTest, APasteEditsConsecutiveSlotsInOrderAndStopsAtTheFirstRefusal) {
  // Values and units, as a spreadsheet copies two columns, the first row a
  // question of its hook.
  Answer a = Post("/api/streams/s.json/paste",
                  {{"slot", "BASE STREAM"}, {"cells", "S-3\t\nnote\t\n\t\n25\tC\r\n3\tbar\n"}, {"client", "page"}});
  // The paste halts at its first row until the question is answered; the answer's reply then
  // covers all the rows.
  ASSERT_EQ(a.json["state"], "box") << a.body;
  a = AnswerBox(a.json, "yes");
  ASSERT_EQ(a.status, 200) << a.body;
  // The row holding just a tab counts as an edit with an empty value, and the newline at the end
  // starts no sixth row. The row ending in \r\n stores "25\nC", without the carriage return.
  EXPECT_EQ(a.json["pasted"], 5);
  EXPECT_EQ(Slot("s.json", "BASE STREAM")["value"], "$S-3") << "as its hook writes it";
  EXPECT_EQ(Slot("s.json", "DESCRIPTION")["value"], "note");
  EXPECT_EQ(Slot("s.json", "TEMPERATURE")["value"], "25\nC");
  EXPECT_EQ(Slot("s.json", "PRESSURE")["value"], "3\nbar");
  json history = History();
  ASSERT_EQ(history.size(), 5u) << "one edit a row";
  EXPECT_EQ(history[4]["slot"], "PRESSURE");
  EXPECT_EQ(history[4]["origin"], "page");

  // A decimal comma is refused as typed input: the rows before it stay.
  a = Post("/api/streams/s.json/paste", {{"slot", "TEMPERATURE"}, {"cells", "30\n2,5\n7\n"}});
  EXPECT_EQ(a.status, 422) << a.body;
  // Rows count from 1. 30 went into TEMPERATURE, 2,5 was refused at PRESSURE, and 7 was not tried,
  // so one row is pasted. With no units column the slot keeps the C of the earlier paste.
  EXPECT_EQ(a.json["row"], 2);
  EXPECT_EQ(a.json["slot"], "PRESSURE");
  EXPECT_EQ(a.json["pasted"], 1);
  EXPECT_NE(a.json["error"].get<std::string>().find("the paste stopped at row 2 of 3 (slot \"PRESSURE\")"),
            std::string::npos);
  EXPECT_NE(a.json["error"].get<std::string>().find("not a comma"), std::string::npos) << a.body;
  EXPECT_EQ(Slot("s.json", "TEMPERATURE")["value"], "30\nC");
  EXPECT_EQ(Slot("s.json", "PRESSURE")["value"], "3\nbar");
  EXPECT_EQ(History().size(), 6u);

  // Refused before any edit: too many rows, three columns, no such slot.
  const std::string before = tolvik_test::ReadFile(P("s.json"));
  for (const json& body : {json{{"slot", "VAPOR SPECIFIC HEAT CAPACITY"}, {"cells", "1\n2\n"}},
                           json{{"slot", "TEMPERATURE"}, {"cells", "1\tC\tx\n"}},
                           json{{"slot", "TEMPERATUR"}, {"cells", "1\n"}}}) {
    a = Post("/api/streams/s.json/paste", body);
    EXPECT_EQ(a.status, 422) << a.body;
  }
  // The first two blocks begin with a figure that could have been stored, so an unchanged file
  // shows that the block is checked as a whole before its first edit.
  EXPECT_EQ(tolvik_test::ReadFile(P("s.json")), before);
}

TEST_F(ServeStreamsTest, TheComponentsCarryTheirStateAndSource) {
  Answer a = Get("/api/components");
  ASSERT_EQ(a.status, 200) << a.body;
  ASSERT_FALSE(a.json["sets"].empty());
  EXPECT_EQ(a.json["sets"].size(), a.json["components"].size());
  for (const json& set : a.json["sets"]) {
    if (set["component"] != "WATER") continue;
    // Here figure and units are joined by a space, not by the newline used in a stream's slots.
    EXPECT_EQ(set["temperature"], "77 F");
    EXPECT_FALSE(set["source"].get<std::string>().empty());
  }
}

}  // namespace

namespace {

// The edits build on each other. The first leaves C as the units of TEMPERATURE, and emptying the
// value later keeps them, which is why AIR's 300 K is reported at the end as converted to C.
// ACETONE comes before AIR so that there is a liquid's figure to clear.
TEST_F(ServeStreamsTest, EachValueSaysWhereItCameFrom) {
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "TEMPERATURE"}, {"value", "30"}, {"units", "C"},
                                               {"client", "page"}}).status, 200);
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "PRIMARY FLUID COMPONENT"}, {"value", "WATER"}}).status, 200);
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "TEMPERATURE"}, {"value", ""}}).status, 200);
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "PRIMARY FLUID COMPONENT"}, {"value", "ACETONE"}}).status, 200);
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "PRIMARY FLUID COMPONENT"}, {"value", "AIR"}}).status, 200);
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "LIQUID MASS FLOW"}, {"value", "100"}}).status, 200);
  Answer a = Get("/api/streams/s.json/provenance");
  ASSERT_EQ(a.status, 200) << a.body;
  std::map<std::string, json> by;
  for (const json& slot : a.json["slots"]) by[slot["slot"]] = slot;
  struct Row {
    const char* slot;
    const char* kind;
    const char* hook;
    const char* component;
    std::vector<std::string> from;
  };
  // One row per kind: typed (an entry of the API), defaulted and computed by
  // PFCUpdate for AIR, cleared by the choice of AIR (a liquid's figure that
  // ACETONE's set gave), the total computed by the liquid flow's hook from
  // the phase flows, and none for a slot no edit touched.
  for (const Row& row : std::vector<Row>{{"PRIMARY FLUID COMPONENT", "entered", "", "", {}},
                                         {"PRESSURE", "defaulted", "PFCUpdate", "AIR", {}},
                                         {"LIQUID MASS DENSITY", "cleared", "PFCUpdate", "AIR", {}},
                                         {"MOLECULAR WEIGHT", "computed", "PFCUpdate", "", {"PRIMARY FLUID COMPONENT"}},
                                         {"TOTAL MASS FLOW", "computed", "LiqMassFlowUpdate", "",
                                          {"LIQUID MASS FLOW", "VAPOR MASS FLOW", "SOLID MASS FLOW"}},
                                         {"BASE STREAM", "", "", "", {}}}) {
    SCOPED_TRACE(row.slot);
    const json& p = by[row.slot];
    // "kind" must be present even for an untouched slot, where it is empty. The three fields below
    // may be missing, which counts as empty.
    EXPECT_EQ(p["kind"], row.kind) << p;
    EXPECT_EQ(p.value("hook", ""), row.hook) << p;
    EXPECT_EQ(p.value("component", ""), row.component) << p;
    EXPECT_EQ(p.value("from", std::vector<std::string>{}), row.from) << p;
  }
  // The component was chosen three times; the entry given is that of the last choice.
  EXPECT_EQ(by["PRIMARY FLUID COMPONENT"]["entry"]["origin"], "API");
  EXPECT_EQ(by["PRIMARY FLUID COMPONENT"]["entry"]["value"], "AIR");
  EXPECT_EQ(by["PRESSURE"]["set"], "AIR - Default");
  EXPECT_TRUE(by["PRESSURE"]["store_has_set"]);
  EXPECT_FALSE(by["PRESSURE"]["source"].get<std::string>().empty());
  EXPECT_TRUE(by["BASE STREAM"]["entry"].is_null());
  // A default: the object of the set's inheritance that gives it, the figure
  // as given and its conversion into the slot's units.
  EXPECT_EQ(by["TEMPERATURE"]["kind"], "defaulted");
  EXPECT_EQ(by["TEMPERATURE"]["holder"], "Vapor at 300 K");
  EXPECT_EQ(by["TEMPERATURE"]["figure"], "300\nK");
  // The parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(by["TEMPERATURE"]["conversion"], (json{{"from", "K"}, {"to", "C"}})) << "the units typed last";
  EXPECT_TRUE(by["TEMPERATURE"]["store_gives_figure"]);
}

// A store rebuilt with another figure: the slot says the store no longer
// gives it.
TEST_F(ServeStreamsTest, ADefaultSaysWhenTheStoreNoLongerGivesItsFigure) {
  // The server from SetUp runs without the test's own store, so it is stopped and started again
  // with --cache-dir once that store is built. TearDown stops this second run.
  server_.Stop();
  const std::string cache = P("cache"), source = P("t.defprop");
  // Writes the source anew with the given temperature and builds the store from it in the same
  // place. A failed ASSERT in here leaves the lambda, not the test.
  const auto build = [&](const char* temperature) {
    tolvik_test::WriteFile(source, std::string("[T - Default]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\n"
                                               "TEMPERATURE = ") + temperature + "\nPRESSURE = 1 bar\nSOURCE = a test\n");
    ASSERT_EQ(tolvik_test::RunHost({"defprop", "build", source, cache}).status, 0);
  };
  build("25 C");
  ASSERT_TRUE(server_.Start(TOLVIK_HOST_PATH, dir_, {"--cache-dir", cache})) << server_.printed();
  ASSERT_EQ(Post("/api/streams/s.json/edit", {{"slot", "PRIMARY FLUID COMPONENT"}, {"value", "T"}}).status, 200);
  // Asks the server anew at each call, so the same question can be put before and after the
  // rebuild.
  const auto temperature = [&] {
    const Answer a = Get("/api/streams/s.json/provenance");
    for (const json& slot : a.json["slots"])
      if (slot["slot"] == "TEMPERATURE") return slot;
    return json();
  };
  json t = temperature();
  EXPECT_EQ(t["set"], "T - Default");
  EXPECT_EQ(t["source"], "a test");
  EXPECT_EQ(t["figure"], "25\nC");
  EXPECT_TRUE(t["store_gives_figure"]) << t;
  // The store changes under the running server, with no restart and no edit between the two
  // readings. The figure reported follows the store, from 25 to 30 C, while the slot was filled
  // from the old one, so store_gives_figure turns false.
  build("30 C");
  t = temperature();
  EXPECT_EQ(t["figure"], "30\nC");
  EXPECT_FALSE(t["store_gives_figure"]) << t;
}

}  // namespace
