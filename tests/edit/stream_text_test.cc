// The text of a stream file, parsed in process: every refusal of a faulty
// file names the file and the slot, the first fault decides the message,
// what is accepted reads back from its saved form exactly, and a listing's
// summary refuses what a load refuses. The program's own
// part (exit status, one line, the file untouched) is the command line's
// smoke test (tests/cli/cli_test.cc).
#include "edit/stream_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/stream_file.h"
#include "support/temp_dir.h"

namespace tolvik_host {
namespace {

// A listing's summary of text, read from a file as the listing reads it.
Status Summarize(const std::string& text, StreamSummary& summary) {
  tolvik_test::TempDir dir;
  tolvik_test::WriteFile(dir.File("s.json"), text);
  os::Folder folder;
  os::InputFile input;
  os::FileInfo info;
  Status s = folder.Open(dir.path());
  if (s.ok()) s = OpenStreamFileIn(folder, "s.json", "dir/bad.json", input, info);
  return s.ok() ? SummarizeStreamFile(input, "dir/bad.json", summary) : s;
}

TEST(StreamText, FaultyTextsAreRefusedNamingTheFileAndTheSlot) {
  const std::string good = R"("name": "TEMPERATURE", "value": "\nF", "facets": "")";
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"truncated", R"({"stream": "S", "slots": [)", "not valid JSON"},
      {"array at top", "[]", "must be a JSON object"},
      {"no slots", R"({"stream": "S"})", "lacks the field \"slots\""},
      {"stream not text", R"({"stream": 1, "slots": []})", "field \"stream\" must be a string"},
      {"no tag", R"({"stream": "S", "slots": [{)" + good + "}]}", "slot 1 \"TEMPERATURE\": lacks the field \"tag\""},
      {"tag as text", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": "0"}]})", "\"tag\" must be a number"},
      {"negative tag", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": -1}]})",
       "\"TEMPERATURE\": field \"tag\" is negative"},
      {"tag over range", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": 18446744073709551616}]})",
       "\"TEMPERATURE\": field \"tag\" is not an integer"},
      {"fractional tag", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": 1.5}]})", "is not an integer"},
      {"duplicate slot", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": 0}, {)" + good + R"(, "tag": 0}]})",
       "slot 2 \"TEMPERATURE\": duplicate slot name"},
      {"value not text", R"({"stream": "S", "slots": [{"name": "TEMPERATURE", "value": 5, "tag": 0, "facets": ""}]})",
       "field \"value\" must be a string"},
      {"no facets", R"({"stream": "S", "slots": [{"name": "TEMPERATURE", "value": "", "tag": 0}]})",
       "lacks the field \"facets\""},
      {"slot without name", R"({"stream": "S", "slots": [{"value": "", "tag": 0, "facets": ""}]})",
       "slot 1: lacks the field \"name\""},
      {"NUL in a value", R"({"stream": "S", "slots": [{"name": "T", "value": "a\u0000b", "tag": 0, "facets": ""}]})",
       "slot 1 \"T\": field \"value\" holds a NUL character"},
      // A key twice in one object, at any depth: a reading that kept one of
      // them would lose what the other held at the next save.
      {"slots twice", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": 0}], "slots": []})",
       ": duplicate key \"slots\""},
      {"stream twice", R"({"stream": "S", "slots": [], "stream": "T"})", ": duplicate key \"stream\""},
      {"name twice in a slot", R"({"stream": "S", "slots": [{"name": "A", )" + good + R"(, "tag": 0}]})",
       ": slot 1 \"A\": duplicate key \"name\""},
      {"tag twice in a slot", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": 0, "tag": 1}]})",
       ": slot 1 \"TEMPERATURE\": duplicate key \"tag\""},
      {"key twice deeper", R"({"stream": "S", "slots": [{)" + good + R"(, "tag": 0, "notes": [{"by": 1, "by": 2}]}]})",
       ": slot 1 \"TEMPERATURE\": duplicate key \"by\""},
      {"key twice outside the slots", R"({"stream": "S", "about": {"x": {}, "x": {}}, "slots": []})",
       ": duplicate key \"x\""},
      // The parser would end the text at a NUL byte and take the rest for
      // nothing, which the next save would drop.
      {"NUL byte after the stream", std::string(R"({"stream": "S", "slots": []})") + '\0' + "{}",
       ": holds a NUL byte (at offset 28)"},
      {"NUL byte in a text", std::string(R"({"stream": "S)") + '\0' + R"(", "slots": []})",
       ": holds a NUL byte (at offset 13)"},
      {"nested 65 deep", R"({"stream": "S", "slots": [], "x": )" + std::string(64, '[') + std::string(64, ']') + "}",
       ": holds arrays or objects nested more than 64 deep"},
      {"nested 65 deep in a slot, unclosed",
       R"({"stream": "S", "slots": [{)" + good + R"(, "tag": 0, "notes": )" + std::string(1 << 20, '['),
       ": holds arrays or objects nested more than 64 deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StreamRecord record;
    const Status s = ParseStreamText(c.text, "dir/bad.json", record);
    EXPECT_EQ(s.code(), StatusCode::kInvalidInput);
    EXPECT_EQ(s.message().rfind("dir/bad.json: ", 0), 0u) << s.message();
    EXPECT_NE(s.message().find(c.message), std::string::npos) << s.message();
    // An edit's load, straight into the host's lists, refuses alike.
    HostStream lists;
    const Status edit = ParseStreamText(c.text, "dir/bad.json", lists);
    EXPECT_EQ(edit.code(), s.code());
    EXPECT_EQ(edit.message(), s.message());
    StreamSummary summary;
    const Status listed = Summarize(c.text, summary);
    EXPECT_EQ(listed.code(), StatusCode::kInvalidInput) << listed.message();
    EXPECT_EQ(listed.message().rfind("dir/bad.json: ", 0), 0u) << listed.message();
  }
}

// The summary of what a load accepts: the stream's name and its slots'
// number, the duplicate check of the names made on their hashes at the end.
TEST(StreamText, ASummaryReadsTheStreamsNameAndSlotCount) {
  std::string many = R"({"stream": "M", "slots": [)";
  for (int i = 0; i < 1000; ++i)
    many += (i ? "," : "") + std::string(R"({"name": "S)") + std::to_string(i) + R"(", "value": "", "tag": 0, "facets": "", "x": [[1]]})";
  StreamSummary summary;
  ASSERT_TRUE(Summarize(many + "]}", summary).ok());
  EXPECT_EQ(summary.stream, "M");
  EXPECT_EQ(summary.slots, 1000u);
  EXPECT_FALSE(Summarize(many + R"(, {"name": "S0", "value": "", "tag": 0, "facets": ""}]})", summary).ok());
  // Twenty million levels: refused at the bound, without holding them.
  EXPECT_FALSE(Summarize(R"({"stream": "S", "slots": [], "x": )" + std::string(20'000'000, '['), summary).ok());
}

TEST(StreamText, WhatASlotHoldsBeyondItsFieldsMayNestToSixtyFourLevelsInAll) {
  // The stream, its slots and a slot are three levels; 61 more fit.
  const std::string text = R"({"stream": "S", "slots": [{"name": "T", "value": "", "tag": 0, "facets": "", "x": )" +
                           std::string(61, '[') + std::string(61, ']') + "}]}";
  StreamRecord record;
  const Status s = ParseStreamText(text, "s.json", record);
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(record.slots.size(), 1u);
}

TEST(StreamText, WhatIsAcceptedReadsBackFromItsSavedFormExactly) {
  const std::string text = R"({"about": {"kept": false}, "stream": "S-1 \"caf\u00e9\"",
    "slots": [{"name": "TEMPERATURE", "value": "25\nC", "tag": 18446744073709551615, "facets": "Loc=2006",
               "notes": [1, 2]},
              {"name": "DESCRIPTION", "value": "a\b\f\r\t\u0001", "tag": 0, "facets": ""}]})";
  StreamRecord record;
  ASSERT_TRUE(ParseStreamText(text, "s.json", record).ok());
  EXPECT_EQ(record.stream, "S-1 \"caf\xc3\xa9\"");
  ASSERT_EQ(record.slots.size(), 2u);
  EXPECT_EQ(record.slots[0], (SlotRecord{"TEMPERATURE", "25\nC", 18446744073709551615ull, "Loc=2006"}));
  EXPECT_EQ(record.slots[1].value, "a\b\f\r\t\x01");

  // Unknown keys are not kept by a save; everything else is.
  const std::string saved = StreamToText(record);
  EXPECT_EQ(saved.find("about"), std::string::npos);
  StreamRecord again;
  ASSERT_TRUE(ParseStreamText(saved, "s.json", again).ok());
  EXPECT_EQ(again.stream, record.stream);
  EXPECT_EQ(again.slots, record.slots);
  EXPECT_EQ(StreamToText(again), saved);

  // Read into the host's lists, the stream holds the same slots and version,
  // and is saved in pieces (of any size) as the same text.
  HostStream lists;
  ASSERT_TRUE(ParseStreamText(text, "s.json", lists).ok());
  EXPECT_EQ(lists.stream, record.stream);
  EXPECT_EQ(SlotsOf(lists.lists), record.slots);
  EXPECT_EQ(StreamVersion(lists), StreamVersion(record));
  for (const size_t block : {size_t{1}, size_t{100}, size_t{1} << 20}) {
    std::string pieces;
    size_t count = 0;
    EXPECT_TRUE(WriteStreamText(lists, block, [&](const std::string& piece) {
      pieces += piece;
      ++count;
      return true;
    }));
    EXPECT_EQ(pieces, saved) << block;
    EXPECT_EQ(count > 1, block < saved.size()) << block;
  }
  EXPECT_FALSE(WriteStreamText(lists, 1, [](const std::string&) { return false; }));
}

}  // namespace
}  // namespace tolvik_host
