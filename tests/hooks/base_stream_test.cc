// BaseStreamUpdate through the loaded module: the question first, then the
// value written back with "$" in front, or nothing at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/afx.h"
#include "hostsdk/trace.h"
#include "support/stream_snapshot.h"
#include "support/module_loader.h"
#include "support/scripted_boxes.h"

namespace tolvik_test {
namespace {

// Compared character for character, the two spaces after "slot." included, so a change to the
// hook's wording must be made here too.
constexpr const char* kQuestion =
    "It is not recommended to change the base stream slot.  Do you wish to continue with this change?";
// Expected as the second box, after the question, when the host refuses the store.
constexpr const char* kWriteFailed = "Could not add Base Stream slot information.  ERROR!!";
constexpr const char* kBase = "BASE STREAM";

// A stream whose base stream slot sits between two others, with a marker and
// a second facet that the hook must leave alone.
hostsdk::Stream StreamWithBase(const char* value, const char* baseFacets = "Loc=2006;Note=a%3Bb") {
  // The base slot sits at index 1, which the Yes test relies on when it patches
  // expected.values[1]. Its tag 7 differs from the 2001 the hook stores, so a write that left the
  // tag alone would show.
  return MakeStream({{"DESCRIPTION", "feed", 3, "Loc=2001"},
                     {kBase, value, 7, baseFacets},
                     {"TOTAL MASS FLOW", "10\nkg/h", 0, ""}});
}

// Keeps just the operation names, in recorded order, so a test can compare the whole sequence of
// host calls: an extra, missing or swapped call fails.
std::vector<std::string> Ops(const hostsdk::TraceRecorder& recorder) {
  std::vector<std::string> ops;
  for (const auto& e : recorder.Events()) ops.push_back(e.op);
  return ops;
}

// The type is compared whole, so an icon or default-button flag added to MB_YESNO fails as well.
void ExpectQuestion(const ShownBox& box) {
  EXPECT_EQ(box.text, kQuestion);
  EXPECT_EQ(box.type, static_cast<unsigned>(MB_YESNO));
  EXPECT_EQ(box.helpContext, 0u);
}

// A text that already starts with "$" or "@" is stored unchanged but still written: its tag goes
// from 7 to 2001 and the result is 1, as for the other values.
TEST(BaseStreamUpdate, YesStoresTheValueWithDollarInFrontAndTag2001) {
  const Module& module = LoadModule();
  struct Case {
    const char* value;
    const char* stored;
  };
  const Case cases[] = {
      {"S-101", "$S-101"},
      {"", "$"},
      {"  feed 2 ", "$  feed 2 "},  // spaces kept, no trimming
      {"mixed Case", "$mixed Case"},
      {" $x", "$ $x"},  // only a leading "$" counts
      {"x$", "$x$"},
      // Already a reference: stored unchanged, so repeated edits add nothing.
      {"$S-101", "$S-101"},
      {"@S-101", "@S-101"},
      {"@$S-101", "@$S-101"},
      {"$", "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("value \"") + c.value + "\"");
    ScriptedBoxes boxes;
    boxes.Script({IDYES});
    hostsdk::Stream stream = StreamWithBase(c.value);
    // Taken before the call and then altered at one entry, so the comparison below covers the
    // whole stream. For the first case, "S-101" with tag 7 must become "$S-101" with tag 2001.
    Snapshot expected = SnapshotOf(stream);
    expected.values[1] = {c.stored, 2001};

    EXPECT_EQ(module.BaseStreamUpdate(&stream.names, &stream.values, &stream.facets, kBase, nullptr), 1);
    EXPECT_EQ(SnapshotOf(stream), expected);  // facets untouched, other slots too
    ASSERT_EQ(boxes.Shown().size(), 1u);
    ExpectQuestion(boxes.Shown()[0]);
  }
}

// Pins the order of the host calls: the question is answered before the slot is read, and the
// value just read is what gets the "$".
TEST(BaseStreamUpdate, YesAsksThenReadsThenWritesTheNamedSlotOnly) {
  const Module& module = LoadModule();
  ScriptedBoxes boxes;
  boxes.Script({IDYES});
  hostsdk::Stream stream = StreamWithBase("S-1");
  hostsdk::TraceRecorder recorder;
  {
    // Lives for the hook call alone, so building the stream and the checks below stay out of the
    // record.
    hostsdk::ScopedTrace trace(&recorder);
    EXPECT_EQ(module.BaseStreamUpdate(&stream.names, &stream.values, &stream.facets, kBase, nullptr), 1);
  }
  EXPECT_EQ(Ops(recorder),
            (std::vector<std::string>{"AfxMessageBox", "list2_get_slot_value", "list2_add_slot_value"}));
  ASSERT_EQ(recorder.Events().size(), 3u);
  // Just the start of the read's detail is pinned. The closing quote belongs to the match, so a
  // longer slot name beginning with BASE STREAM would fail.
  EXPECT_EQ(recorder.Events()[1].detail.rfind("\"BASE STREAM\"", 0), 0u) << recorder.Events()[1].detail;
  EXPECT_EQ(recorder.Events()[2].detail, "\"BASE STREAM\" \"$S-1\" tag 2001 -> stored");
}

// IDOK is 1 and -1 is nonzero too, so a hook that took any nonzero answer for Yes would fail here.
TEST(BaseStreamUpdate, AnyAnswerButYesChangesNothingAndReadsNothing) {
  const Module& module = LoadModule();
  for (int answer : {int{IDNO}, int{IDOK}, 0, 2 /* cancel */, -1}) {
    SCOPED_TRACE(answer);
    ScriptedBoxes boxes;
    boxes.Script({answer});
    hostsdk::Stream stream = StreamWithBase("S-2");
    const Snapshot before = SnapshotOf(stream);
    hostsdk::TraceRecorder recorder;
    {
      hostsdk::ScopedTrace trace(&recorder);
      EXPECT_EQ(module.BaseStreamUpdate(&stream.names, &stream.values, &stream.facets, kBase, nullptr), 0);
    }
    EXPECT_EQ(Ops(recorder), std::vector<std::string>{"AfxMessageBox"});
    EXPECT_EQ(SnapshotOf(stream), before);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    ExpectQuestion(boxes.Shown()[0]);
  }
}

// The refusal is found out by trying: the hook asks, reads and attempts the write, and shows the
// error once the host has turned it down.
TEST(BaseStreamUpdate, RefusedWriteShowsTheErrorAfterTheQuestionAndGivesZero) {
  const Module& module = LoadModule();
  struct Case {
    const char* label;
    const char* slotName;
    const char* baseFacets;
    const char* attempted;  // the text the hook tried to store
  };
  const Case cases[] = {
      {"locked slot", kBase, "Lock=1;Loc=2006", "\"$S-3\""},
      // No such slot: the value reads as none, so "$" alone is tried.
      {"unknown slot", "BASE STREAM 2", "", "\"$\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedBoxes boxes;
    boxes.Script({IDYES});
    hostsdk::Stream stream = StreamWithBase("S-3", c.baseFacets);
    const Snapshot before = SnapshotOf(stream);
    hostsdk::TraceRecorder recorder;
    {
      hostsdk::ScopedTrace trace(&recorder);
      EXPECT_EQ(module.BaseStreamUpdate(&stream.names, &stream.values, &stream.facets, c.slotName, nullptr), 0);
    }
    EXPECT_EQ(SnapshotOf(stream), before);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    ExpectQuestion(boxes.Shown()[0]);
    EXPECT_EQ(boxes.Shown()[1].text, kWriteFailed);
    EXPECT_EQ(boxes.Shown()[1].type, static_cast<unsigned>(MB_OK));
    EXPECT_EQ(boxes.Shown()[1].helpContext, 0u);

    EXPECT_EQ(Ops(recorder), (std::vector<std::string>{"AfxMessageBox", "list2_get_slot_value",
                                                       "list2_add_slot_value", "AfxMessageBox"}));
    // The comparison above does not stop the test when it fails, so the size is checked again
    // before indexing.
    if (recorder.Events().size() == 4) {
      // The quotes are part of the searched text: "$" in quotes does not match "$S-3" in quotes,
      // so the unknown slot must really have been tried with an empty value.
      EXPECT_NE(recorder.Events()[2].detail.find(c.attempted), std::string::npos) << recorder.Events()[2].detail;
      EXPECT_NE(recorder.Events()[2].detail.find("-> refused"), std::string::npos);
    }
  }
}

TEST(BaseStreamUpdate, WithoutTheStreamAsksNothingAndGivesZero) {
  const Module& module = LoadModule();
  hostsdk::Stream stream = StreamWithBase("S-4");
  const Snapshot before = SnapshotOf(stream);
  // Yes is the scripted answer, so the refusals below come from the null arguments and not from a
  // No. The last call needs that Yes in order to write.
  ScriptedBoxes boxes(IDYES);
  EXPECT_EQ(module.BaseStreamUpdate(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(module.BaseStreamUpdate(nullptr, &stream.values, &stream.facets, kBase, nullptr), 0);
  EXPECT_EQ(module.BaseStreamUpdate(&stream.names, nullptr, &stream.facets, kBase, nullptr), 0);
  EXPECT_EQ(module.BaseStreamUpdate(&stream.names, &stream.values, &stream.facets, nullptr, nullptr), 0);
  EXPECT_TRUE(boxes.Shown().empty());
  // Must come before the last call, which does change the stream.
  EXPECT_EQ(SnapshotOf(stream), before);
  // The facet list is not needed.
  EXPECT_EQ(module.BaseStreamUpdate(&stream.names, &stream.values, nullptr, kBase, nullptr), 1);
  EXPECT_EQ(stream.Value(kBase), "$S-4");
}

}  // namespace
}  // namespace tolvik_test
