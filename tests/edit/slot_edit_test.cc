// The person's edit of a slot: the value text stored (the value, and units
// given or kept as the host reads them), with value tag 0 and Loc=2000. A
// value typed without units keeps the slot's units exactly as the host list
// keeps them when a hook writes a number over the slot, so that one stream
// never holds two spellings of one unit.
#include "edit/slot_edit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit/edit_path.h"
#include "edit/stream_file.h"
#include "host/afx.h"
#include "support/temp_dir.h"

namespace tolvik_host {
namespace {

TEST(SlotEdit, TheValueTextKeepsTheSlotsUnitsAsTheHostReadsThem) {
  struct Case {
    const char* current;
    const char* typed;
    std::optional<std::string> units;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {"\nlb/h", "2", std::nullopt, "2\nlb/h"},
      {"1\nlb/h", "2.5", std::nullopt, "2.5\nlb/h"},
      // The units after the line feed, trimmed of blanks that are no line
      // feed: a units text "lb/h\n" keeps its line feed, as the hook writes it.
      {"\nlb/h\n", "2", std::nullopt, "2\nlb/h\n"},
      {"\n  lb/h \t", "2", std::nullopt, "2\nlb/h"},
      {"3\n \n", "4", std::nullopt, "4\n\n"},
      // No units to keep: the value alone.
      {"", "5", std::nullopt, "5"},
      {"18", "28", std::nullopt, "28"},
      {"\n ", "7", std::nullopt, "7"},
      {"feed", "x", std::nullopt, "x"},
      // Units given replace the slot's; a value with a line feed is a whole
      // value text already.
      {"\nlb/h\n", "80", "C", "80\nC"},
      {"\nF", "80\nC", std::nullopt, "80\nC"},
      {"\nF", "80\nC", "K", "80\nC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.current)) + " <- " + c.typed);
    EXPECT_EQ(EditedValueText(c.current, c.typed, c.units), c.stored);
  }
}

TEST(SlotEdit, ASetOfAPhaseFlowAndTheHooksTotalSpellTheUnitsAlike) {
  // A stream whose flows carry the units "lb/h\n": the person's 2 and the
  // hook's recomputed total keep them the same way.
  tolvik_test::TempDir dir;
  const std::string path = dir.File("s.json");
  tolvik_test::WriteFile(path, R"({"stream": "S", "slots": [
      {"name": "TOTAL MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""},
      {"name": "LIQUID MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""},
      {"name": "VAPOR MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""},
      {"name": "SOLID MASS FLOW", "value": "\nlb/h\n", "tag": 0, "facets": ""}]})");
  HookModule module;
  ASSERT_TRUE(module.Open(TOLVIK_MODULE_PATH).ok());
  CGReportCore core(1);
  CallbackAnswerer answerer([](const std::string&, unsigned) { return IDOK; });
  EditContext context;
  context.module = &module;
  context.reportCore = &core;
  context.answerer = &answerer;
  EditOutcome outcome;
  ASSERT_TRUE(RunEdit(context, EditRequest::Set(path, "LIQUID MASS FLOW", "2"), outcome).ok());
  ASSERT_TRUE(outcome.report);
  EXPECT_EQ(outcome.report->result, 1);
  StreamRecord saved;
  ASSERT_TRUE(LoadStreamFile(path, saved).ok());
  EXPECT_EQ(saved.slots[1].value, "2\nlb/h\n");
  EXPECT_EQ(saved.slots[1].facets, "Loc=2000");
  EXPECT_EQ(saved.slots[0].value, "2.000000\nlb/h\n");
}

TEST(SlotEdit, ASlotTheStreamLacksIsRefusedWithTheClosestNames) {
  hostsdk::Stream stream;
  stream.Add("TEMPERATURE", "\nF");
  stream.Add("PRESSURE", "\npsig");
  SlotChange edit;
  const Status s = EditSlot(stream, "TEMPERATUR", "5", std::nullopt, edit);
  EXPECT_EQ(s.code(), StatusCode::kInvalidInput);
  EXPECT_EQ(s.message(), "the stream has no slot \"TEMPERATUR\"; closest: \"TEMPERATURE\"");
  EXPECT_EQ(stream.Value("TEMPERATURE"), "\nF");
}

}  // namespace
}  // namespace tolvik_host
