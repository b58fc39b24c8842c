// The comparison of a stream before and after a hook without a copy of it:
// the lists record what each element they change held first
// (hostsdk/slot_changes.h), and CallSlots finds from that record alone what
// a comparison of whole copies finds, however the lists were changed. And
// the edit's outcome as a history keeps it (ChangedSlots).
#include "edit/hook_run.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit/edit_path.h"
#include "host/dllist.h"
#include "hostsdk/slot_changes.h"

namespace tolvik_host {
namespace {

// The slots that differ by index between two whole copies of one stream.
std::vector<SlotChange> WholeDiff(const std::vector<SlotRecord>& before, const std::vector<SlotRecord>& after) {
  // Goes on to the end of the longer list, and a side that has no slot at an index stays empty.
  // With 5 slots before and 6 after, index 5 gives a change with only an after.
  std::vector<SlotChange> changes;
  for (size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    SlotChange change;
    change.index = static_cast<uint32_t>(i);
    if (i < before.size()) change.before = before[i];
    if (i < after.size()) change.after = after[i];
    if (!(change.before && change.after && *change.before == *change.after)) changes.push_back(change);
  }
  return changes;
}

// Gives the first slot of that name, so with a duplicate the lower index wins: once slot 3 is also
// called TEMPERATURE, slot 1 is still the one found. The pointer is into slots and lasts no longer
// than it; it is nullptr when no slot has the name.
const SlotRecord* Named(const std::vector<SlotRecord>& slots, const std::string& name) {
  for (const SlotRecord& slot : slots)
    if (slot.name == name) return &slot;
  return nullptr;
}

void ExpectSame(const std::optional<SlotRecord>& got, const SlotRecord* expected) {
  ASSERT_EQ(got.has_value(), expected != nullptr);
  if (expected) {
    EXPECT_EQ(*got, *expected);
  }
}

TEST(CallSlots, TheRecordedChangesAreWhatAComparisonOfWholeCopiesFinds) {
  using Change = std::function<void(hostsdk::Stream&)>;
  struct Case {
    const char* label;
    Change change;
  };
  const std::vector<Case> cases = {
      {"nothing", [](hostsdk::Stream&) {}},
      {"a value by name, kept units",
       [](hostsdk::Stream& s) { list2_add_slot_value(&s.names, &s.values, "TEMPERATURE", "30", 0); }},
      {"a value written twice: the first text is the before",
       [](hostsdk::Stream& s) {
         list2_modify_slot_value(&s.names, &s.values, "PRESSURE", "1\npsia", 4);
         list2_modify_slot_value(&s.names, &s.values, "PRESSURE", "2\npsia", 5);
       }},
      {"a value written and put back: no change",
       [](hostsdk::Stream& s) {
         // The tag goes back to 7 along with the text, since a slot with another tag counts as
         // changed.
         list2_modify_slot_value(&s.names, &s.values, "PRESSURE", "", 0);
         list2_modify_slot_value(&s.names, &s.values, "PRESSURE", "14.7\npsia", 7);
       }},
      {"the same text, another tag", [](hostsdk::Stream& s) { s.values.SetAt(0, "S-1", 9); }},
      {"a refused write (locked)",
       [](hostsdk::Stream& s) { list2_modify_slot_value(&s.names, &s.values, "LOCKED", "1", 0); }},
      {"facets and values of several slots",
       [](hostsdk::Stream& s) {
         // Slot 3 changes in its facets here and, as DESCRIPTION, in its value below, and must
         // still come out as one change.
         s.facets.SetAt(3, "Loc=2006", 0);
         s.facets.SetAt(1, "", 0);
         list2_modify_slot_value(&s.names, &s.values, "DESCRIPTION", "pump feed", 0);
       }},
      {"a name", [](hostsdk::Stream& s) { s.names.SetAt(2, "PRESSURE 2", 0); }},
      {"a name made a duplicate", [](hostsdk::Stream& s) { s.names.SetAt(3, "TEMPERATURE", 0); }},
      {"a slot added", [](hostsdk::Stream& s) { s.Add("NEW", "1\nK", 2, "Loc=2000"); }},
      {"a value written, then its list added to",
       [](hostsdk::Stream& s) {
         // Two kinds of change to one list: the write keeps "25\nC" as the before of slot 1, and
         // the growth that follows must not lose it.
         s.values.SetAt(1, "99\nC", 0);
         s.values.Append("extra");
       }},
      {"the lists emptied",
       [](hostsdk::Stream& s) {
         s.names.RemoveAll();
         s.values.RemoveAll();
         s.facets.RemoveAll();
       }},
      {"a list assigned", [](hostsdk::Stream& s) {
         CStrList other;
         other.Append("ONLY");
         s.names = other;
       }},
      {"another stream's lists are not this one's", [](hostsdk::Stream&) {
         hostsdk::Stream other;
         other.Add("X", "1");
         other.values.SetAt(0, "2", 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    hostsdk::Stream stream;
    stream.Add("BASE STREAM", "S-1", 3, "");
    stream.Add("TEMPERATURE", "25\nC", 0, "Loc=2000");
    stream.Add("PRESSURE", "14.7\npsia", 7, "Loc=2006");
    stream.Add("DESCRIPTION", "feed", 0, "");
    stream.Add("LOCKED", "5", 0, "Lock=1");
    const std::vector<SlotRecord> before = SlotsOf(stream);
    // Made once the stream is filled, so the five Adds are the starting state and not changes.
    hostsdk::SlotChanges changes(stream);
    {
      // Recording lasts for this block only, and covers changes made through the list functions
      // and straight on the lists alike.
      const hostsdk::ScopedSlotChanges recording(&changes);
      c.change(stream);
    }
    const std::vector<SlotRecord> after = SlotsOf(stream);
    const CallSlots slots(stream, changes);
    const std::vector<SlotChange> got = slots.Changes(), expected = WholeDiff(before, after);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].index, expected[i].index);
      EXPECT_EQ(got[i].before, expected[i].before);
      EXPECT_EQ(got[i].after, expected[i].after);
    }
    // empty() tells whether anything was recorded, not whether anything differs in the end. A
    // value put back leaves a record but no change, hence the exception; a refused write must
    // leave no record at all.
    EXPECT_EQ(changes.empty(), before == after && std::string(c.label) != "a value written and put back: no change");
    // Some of these names are missing on one side, such as NEW before and PRESSURE after its
    // renaming, so the empty answer is compared too.
    for (const std::string name : {"BASE STREAM", "TEMPERATURE", "PRESSURE", "PRESSURE 2", "DESCRIPTION", "NEW", "ONLY"}) {
      SCOPED_TRACE(name);
      ExpectSame(slots.Before(name), Named(before, name));
      ExpectSame(slots.After(name), Named(after, name));
    }
  }
}

SlotRecord Slot(const std::string& name, const std::string& value) { return {name, value, 0, ""}; }

TEST(ChangedSlots, TheEditAndItsHookTogetherFromBeforeTheEditToAfterTheHook) {
  EditOutcome outcome;
  // The edit takes slot 1 from 10 to 20 and the hook from 20 to 20.5, so the two must join into
  // one change from 10 to 20.5.
  outcome.edit = SlotChange{1, Slot("TOTAL MASS FLOW", "10\nlb/h"), Slot("TOTAL MASS FLOW", "20\nlb/h")};
  outcome.report = HookReport();
  outcome.report->changes = {
      {1, Slot("TOTAL MASS FLOW", "20\nlb/h"), Slot("TOTAL MASS FLOW", "20.5\nlb/h")},
      {4, Slot("LIQUID MASS FLOW", "5\nlb/h"), Slot("LIQUID MASS FLOW", "")},
      {6, std::nullopt, Slot("ADDED", "1")},
  };
  std::vector<SlotChange> changed = ChangedSlots(outcome);
  // Four changes go in, one from the edit and three from the hook, and three come out because slot
  // 1 is in both.
  ASSERT_EQ(changed.size(), 3u);
  EXPECT_EQ(changed[0].index, 1u);
  EXPECT_EQ(changed[0].before, Slot("TOTAL MASS FLOW", "10\nlb/h"));
  EXPECT_EQ(changed[0].after, Slot("TOTAL MASS FLOW", "20.5\nlb/h"));
  EXPECT_EQ(changed[1].index, 4u);
  EXPECT_EQ(changed[2].before, std::nullopt);

  // A hook that puts the edited slot back leaves it out; a conversion counts
  // as the edit does.
  outcome.report->changes = {{1, Slot("TOTAL MASS FLOW", "20\nlb/h"), Slot("TOTAL MASS FLOW", "10\nlb/h")}};
  // Slot 1 went from 10 to 20 and back to 10. What counts is the first before against the last
  // after, which are equal.
  EXPECT_TRUE(ChangedSlots(outcome).empty());
  // Edit and report are taken away so that the conversion's slots are the only source of changes.
  outcome.edit.reset();
  outcome.report.reset();
  outcome.conversion = UnitsConversion{"TOTAL MASS FLOW", "kg/h", {{1, Slot("A", "1\nlb/h"), Slot("A", "0.45\nkg/h")}}};
  changed = ChangedSlots(outcome);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].after, Slot("A", "0.45\nkg/h"));
}

}  // namespace
}  // namespace tolvik_host
