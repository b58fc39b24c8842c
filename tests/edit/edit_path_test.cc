// The host's edit path in process, as a front end other than the command line
// uses it: the module loaded with dlopen, message boxes answered by a callback
// of the caller, the outcome read as a value and as the JSON that
// `tolvik-host --json set` prints.
#include "edit/edit_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "edit/stream_file.h"
#include "host/afx.h"
#include "support/temp_dir.h"
#include "view/outcome_json.h"

namespace tolvik_host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Compared whole with the text of the box, so the two spaces after "slot." matter.
const char kBaseStreamQuestion[] =
    "It is not recommended to change the base stream slot.  Do you wish to continue with this change?";

// Records the observer's calls and the boxes asked, in order.
class Recorder : public EditObserver {
 public:
  // The fixture's answerer adds "asked" to this same list, which puts boxes and observer calls in
  // one order.
  std::vector<std::string> events;
  void Edited(const SlotChange& edit) override { events.push_back("edited " + edit.after->name); }
  void HookStarting(const std::string& hook, const std::string&) override { events.push_back("start " + hook); }
  void HookReturned(const HookReport& r) override { events.push_back("returned " + std::to_string(r.result)); }
  void NoHook(const std::string& slot) override { events.push_back("no hook " + slot); }
};

// Gives each test a folder, a stream file, an opened module and a context of its own. The file has
// one slot with a hook (BASE STREAM) and one without (MOLECULAR WEIGHT), so tests can take either
// way through RunEdit.
class EditPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ + "/s.json";
    std::ofstream(path_) << R"({"stream": "S-1", "slots": [
      {"name": "BASE STREAM", "value": "S-100", "tag": 3, "facets": "Loc=2006"},
      {"name": "MOLECULAR WEIGHT", "value": "18", "tag": 0, "facets": ""}]})";
    ASSERT_TRUE(module_.Open(TOLVIK_MODULE_PATH).ok());
    context_.module = &module_;
    context_.reportCore = &core_;
    context_.answerer = &answerer_;
    context_.observer = &recorder_;
  }
  std::string Read() const { return tolvik_test::ReadFile(path_); }

  // Has to stay before dir_, which refers into it: members are initialised in the order they are
  // declared.
  tolvik_test::TempDir scratch_;
  const std::string& dir_ = scratch_.path();
  std::string path_;
  HookModule module_;
  CGReportCore core_{1};
  int answer_ = IDYES;
  // Reads answer_ when a box is asked, so a test can change the answer between two edits. asked_
  // and recorder_ are declared after it and so are not yet constructed here; the callback uses
  // them only once an edit runs.
  CallbackAnswerer answerer_{[this](const std::string& text, unsigned) {
    asked_.push_back(text);
    recorder_.events.push_back("asked");
    return answer_;
  }};
  std::vector<std::string> asked_;  // the texts of the boxes asked
  Recorder recorder_;
  EditContext context_;
};

TEST_F(EditPathTest, CallerAnswersTheBoxAndGetsTheOutcomeAsAValue) {
  EditOutcome outcome;
  ASSERT_TRUE(RunEdit(context_, EditRequest::Set(path_, "BASE STREAM", "S-200"), outcome).ok());
  // The question comes after the edit and the hook's start, before its result.
  EXPECT_EQ(recorder_.events,
            (std::vector<std::string>{"edited BASE STREAM", "start BaseStreamUpdate", "asked", "returned 1"}));
  EXPECT_EQ(asked_, std::vector<std::string>{kBaseStreamQuestion});

  ASSERT_TRUE(outcome.edit && outcome.report);
  EXPECT_TRUE(outcome.saved);
  EXPECT_EQ(outcome.edit->before->value, "S-100");
  // The edit keeps the text as it was typed; the "$" that the hook puts in front shows up only in
  // the report's changes and in the file.
  EXPECT_EQ(outcome.edit->after->value, "S-200");
  ASSERT_EQ(outcome.report->boxes.size(), 1u);
  EXPECT_EQ(outcome.report->boxes[0].source, AnswerSource::kCaller);
  ASSERT_EQ(outcome.report->changes.size(), 1u);
  EXPECT_EQ(outcome.report->changes[0].after->value, "$S-200");
  EXPECT_NE(Read().find("\"$S-200\""), std::string::npos);

  const json j = OutcomeJson(outcome);
  EXPECT_EQ(j["command"], "set");
  EXPECT_EQ(j["file"], path_);
  EXPECT_EQ(j["saved"], true);
  EXPECT_EQ(j["hook"], "BaseStreamUpdate");
  EXPECT_EQ(j["slotName"], "BASE STREAM");
  EXPECT_EQ(j["messages"][0]["answer"], "Yes");
  EXPECT_EQ(j["messages"][0]["answered_by"], "caller");
  // The file gave this slot "Loc=2006", so storing a value rewrites its facets too.
  EXPECT_EQ(j["edit"]["after"]["facets"], "Loc=2000");

  // A call runs the named hook on the stream as it is, with no edit.
  answer_ = IDNO;
  // Uses the outcome of the set again, so RunEdit must clear what an earlier run left in it: an
  // edit kept from there would fail the checks below.
  ASSERT_TRUE(RunEdit(context_, EditRequest::Call(path_, "BaseStreamUpdate"), outcome).ok());
  EXPECT_EQ(outcome.command, "call");
  EXPECT_FALSE(outcome.edit);
  EXPECT_EQ(outcome.report->result, 0);
  EXPECT_FALSE(OutcomeJson(outcome).contains("edit"));
}

TEST_F(EditPathTest, SlotWithoutHookIsStoredOnly) {
  EditOutcome outcome;
  ASSERT_TRUE(RunEdit(context_, EditRequest::Set(path_, "MOLECULAR WEIGHT", "28"), outcome).ok());
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"edited MOLECULAR WEIGHT", "no hook MOLECULAR WEIGHT"}));
  EXPECT_FALSE(outcome.report);
  const json j = OutcomeJson(outcome);
  // j is const, and operator[] on a const json needs the key to exist. So hook and result are
  // written as null here, whereas edit is left out after a call.
  EXPECT_TRUE(j["hook"].is_null());
  EXPECT_TRUE(j["result"].is_null());
  EXPECT_EQ(j["edit"]["after"]["value"], "28");
}

TEST_F(EditPathTest, RefusedRequestsLeaveTheFileAndAskNothing) {
  const std::string before = Read();
  struct Case {
    EditRequest request;
    std::string message;
    StatusCode kind = StatusCode::kInvalidInput;
  };
  // The texts with a NUL give their length, because a std::string made from a bare literal ends at
  // the first NUL. "S-2\0" "00" is in two pieces since "\000" would be read as one octal escape;
  // length 5 takes the NUL and one "0" after it.
  const std::vector<Case> cases = {
      {EditRequest::Set(path_, "BASE STREEM", "S-200"), path_ + ": the stream has no slot \"BASE STREEM\""},
      {EditRequest::Call(path_, "BaseStreamUpdat"), "no hook is called \"BaseStreamUpdat\"; closest: BaseStreamUpdate"},
      {EditRequest::Set(dir_ + "/missing.json", "BASE STREAM", "S-200"), dir_ + "/missing.json: cannot open",
       StatusCode::kNotFound},
      // Texts from a front end reach the host as C strings: no NUL, and UTF-8.
      {EditRequest::Set(path_, "BASE STREAM", std::string("S-2\0" "00", 5)), "the value holds a NUL character"},
      {EditRequest::Set(path_, std::string("BASE\0STREAM", 11), "S-200"), "the slot name holds a NUL character"},
      {EditRequest::Set(path_, "BASE STREAM", "5", std::string("k\0g", 3)), "the units text holds a NUL character"},
      {EditRequest::Call(path_, "BaseStreamUpdate", std::string("BASE\0", 5)), "the slot name holds a NUL character"},
      {EditRequest::Set(path_, "BASE STREAM", "S-\xff"), "the value is not valid UTF-8: \"S-\\xFF\""},
  };
  for (const Case& c : cases) {
    EditOutcome outcome;
    Status s = RunEdit(context_, c.request, outcome);
    EXPECT_EQ(s.code(), c.kind) << s.message();
    EXPECT_EQ(s.message().rfind(c.message, 0), 0u) << s.message();
    EXPECT_FALSE(outcome.saved);
  }
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(Read(), before);
}

// As the datasheet server resolves a served name: once, relative to its
// folder held open, and never through a symbolic link, for the read and the
// edit alike.
TEST_F(EditPathTest, AHeldFolderOpensItsStreamFilesByNameAndNeverThroughALink) {
  os::Folder folder;
  ASSERT_TRUE(folder.Open(dir_).ok());
  os::InputFile input;
  os::FileInfo info;
  ASSERT_TRUE(OpenStreamFileIn(folder, "s.json", "s.json", input, info).ok());
  StreamRecord record;
  ASSERT_TRUE(ReadStreamFile(input, info, "s.json", record).ok());
  EXPECT_EQ(record.stream, "S-1");

  // The link leads to a stream file that opens under its own name, so only the link itself can be
  // the reason for the refusal.
  fs::create_symlink("s.json", dir_ + "/l.json");
  // Opening a FIFO for reading normally blocks until there is a writer, and there is none here:
  // the open must refuse it without hanging.
  ASSERT_EQ(mkfifo((dir_ + "/f.json").c_str(), 0644), 0);
  for (const char* name : {"l.json", "f.json", "missing.json"}) {
    SCOPED_TRACE(name);
    os::InputFile other;
    const Status s = OpenStreamFileIn(folder, name, name, other, info);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message().rfind(std::string(name) + ": ", 0), 0u) << s.message();
  }

  const std::string before = Read();
  EditRequest byLink = EditRequest::Set("l.json", "MOLECULAR WEIGHT", "19");
  // With a folder set, the file name is looked up in it and not in the working folder. The request
  // keeps a pointer, so the folder has to stay open until RunEdit is done.
  byLink.folder = &folder;
  EditOutcome outcome;
  Status s = RunEdit(context_, byLink, outcome);
  EXPECT_NE(s.message().find("l.json: not a regular file (a symbolic link)"), std::string::npos) << s.message();
  EXPECT_EQ(Read(), before);

  EditRequest byName = EditRequest::Set("s.json", "MOLECULAR WEIGHT", "19");
  byName.folder = &folder;
  s = RunEdit(context_, byName, outcome);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_TRUE(outcome.saved && outcome.durable);
  EXPECT_NE(Read().find("\"19\""), std::string::npos);
}

TEST_F(EditPathTest, AnEditOfAVersionThatIsNoLongerTheFilesIsAConflictWithTheCurrentStream) {
  StreamRecord loaded;
  ASSERT_TRUE(LoadStreamFile(path_, loaded).ok());
  const std::string seen = StreamVersion(loaded);

  // On the version it shows, the edit goes through; the outcome gives the
  // version of the file as saved.
  EditRequest request = EditRequest::Set(path_, "MOLECULAR WEIGHT", "28");
  request.version = seen;
  EditOutcome outcome;
  ASSERT_TRUE(RunEdit(context_, request, outcome).ok());
  StreamRecord saved;
  ASSERT_TRUE(LoadStreamFile(path_, saved).ok());
  // The version in the outcome equals that of a fresh load, so a caller can base its next edit on
  // it without reading the file again.
  EXPECT_EQ(outcome.version, StreamVersion(saved));
  EXPECT_NE(outcome.version, seen);
  EXPECT_FALSE(outcome.current);

  // The same version again: the file changed since, so nothing is stored,
  // and the outcome holds the stream as it is now.
  const std::string before = Read();
  // request.version is still the one from before the first edit, which makes this an edit of an
  // outdated stream.
  request.entry->value = "30";
  const Status s = RunEdit(context_, request, outcome);
  EXPECT_EQ(s.code(), StatusCode::kConflict) << s.message();
  EXPECT_EQ(s.message().rfind(path_ + ": the file changed since it was read", 0), 0u) << s.message();
  // The outcome still says saved from the first edit, so a refused run must reset it.
  EXPECT_FALSE(outcome.saved);
  ASSERT_TRUE(outcome.current);
  EXPECT_EQ(StreamVersion(*outcome.current), StreamVersion(saved));
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(Read(), before);
}

TEST_F(EditPathTest, EditsOnSeveralThreadsAtOnceEachKeepTheirOwnBoxesAndFiles) {
  // A server runs one edit per request thread, each with its own answerer.
  constexpr int kThreads = 4, kRounds = 10;
  std::vector<std::thread> threads;
  // Each thread adds to its own element, which needs no lock with int; a vector<bool> would pack
  // several into one byte.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string path = dir_ + "/s" + std::to_string(t) + ".json";
      std::ofstream(path) << R"({"stream": "S", "slots": [{"name": "BASE STREAM", "value": "", "tag": 0, "facets": ""}]})";
      // Neighbouring threads answer differently, so an answer that reached the wrong thread would
      // show in the "$" of the value.
      const int answer = t % 2 == 0 ? IDYES : IDNO;
      CallbackAnswerer answerer([answer](const std::string&, unsigned) { return answer; });
      CGReportCore core(1);
      EditContext context;
      // The one loaded module is shared by all the threads; the answerer, the core, the outcome
      // and the file are each thread's own.
      context.module = &module_;
      context.reportCore = &core;
      context.answerer = &answerer;
      context.trace = true;
      for (int round = 0; round < kRounds; ++round) {
        const std::string value = "S-" + std::to_string(t) + "-" + std::to_string(round);
        EditOutcome outcome;
        const bool ok = RunEdit(context, EditRequest::Set(path, "BASE STREAM", value), outcome).ok();
        // Thread 2 in round 7 expects "$S-2-7", thread 1 "S-1-7". A Yes must give a change with
        // that value; after a No the hook may report none.
        const std::string expected = (answer == IDYES ? "$" : "") + value;
        // ok comes first, since after a failed edit the report may be empty and must not be read.
        if (!ok || outcome.report->boxes.size() != 1 || outcome.report->trace.empty() ||
            outcome.report->trace.front().op != "AfxMessageBox")
          ++failures[t];
        else if (!outcome.report->changes.empty() && outcome.report->changes[0].after->value != expected)
          ++failures[t];
        else if (answer == IDYES && outcome.report->changes.empty())
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
}  // namespace tolvik_host
