// The clearing of defaulted slots, as PFCUpdate runs it once it has opened a
// valid set: here a set with its fractions alone, so that the clearing is all
// that changes the stream.
#include <string>
#include <vector>

#include "defaults_fixture.h"

namespace tolvik_test {
namespace {

constexpr const char* kFractionsOnly = "[CLEAR - Default]\nVAPOR FRACTION = 0\nSOLID FRACTION = 0\n";

TEST_F(DefaultsTest, ClearsExactlyTheDefaultedSlots) {
  BuildStore(kFractionsOnly);
  struct Row {
    SlotState before;
    SlotState after;
  };
  const std::vector<Row> rows = {
      {{"PRIMARY FLUID COMPONENT", "CLEAR", 0, ""}, {"PRIMARY FLUID COMPONENT", "CLEAR", 0, ""}},
      {{"A", "5\nkg/h", 7, "Loc=2006"}, {"A", "\nkg/h", 7, "Loc=2005"}},
      {{"NEXT", "5\nkg/h", 0, "Other=x"}, {"NEXT", "5\nkg/h", 0, "Other=x"}},
      {{"B", "5", 2001, "Loc=2006.5"}, {"B", "\n", 2001, "Loc=2005"}},
      {{"C", "5\nkg/h", 0, "Loc=2005.9"}, {"C", "5\nkg/h", 0, "Loc=2005.9"}},
      {{"D", "5\nkg/h", 0, "Loc=2007"}, {"D", "5\nkg/h", 0, "Loc=2007"}},
      {{"E", "5\nkg/h", 0, "Loc=defaulted"}, {"E", "5\nkg/h", 0, "Loc=defaulted"}},
      {{"F", "5\nkg/h", 0, "Loc=nan"}, {"F", "5\nkg/h", 0, "Loc=nan"}},
      {{"G", "5\nkg/h", 0, "Loc=1e300"}, {"G", "5\nkg/h", 0, "Loc=1e300"}},
      {{"H", "5\nkg/h", 0, ""}, {"H", "5\nkg/h", 0, ""}},
      {{"", "5\nkg/h", 0, "Loc=2006"}, {"", "5\nkg/h", 0, "Loc=2006"}},
      {{"I", "\nC", 3, "Lead=1;Loc=2006;Other=x"}, {"I", "\nC", 3, "Lead=1;Loc=2005;Other=x"}},
      {{"J", "warm", 0, "Loc=2006"}, {"J", "\n", 0, "Loc=2005"}},
      // The host refuses the value, the marker is rewritten all the same.
      {{"K", "5\nkg/h", 0, "Loc=2006;Lock=1"}, {"K", "5\nkg/h", 0, "Loc=2005;Lock=1"}},
  };
  std::vector<SlotState> expected;
  for (const Row& row : rows) {
    stream_.Add(row.before.name.c_str(), row.before.value.c_str(), row.before.tag, row.before.facets.c_str());
    expected.push_back(row.after);
  }
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Snapshot(stream_), expected);
}

// Reads go by position, writes by name: with a name twice, the second slot's
// tag and units go to the slot that the lookup by name finds, the first.
TEST_F(DefaultsTest, DuplicateNameClearsTheSlotFoundByName) {
  BuildStore(kFractionsOnly);
  stream_.Add("PRIMARY FLUID COMPONENT", "CLEAR");
  stream_.Add("X", "5\nlb/h", 1, "Other=x");
  stream_.Add("X", "7\nkg/h", 9, "Loc=2006");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Snapshot(stream_), (std::vector<SlotState>{{"PRIMARY FLUID COMPONENT", "CLEAR", 0, ""},
                                                       {"X", "\nkg/h", 9, "Other=x;Loc=2005"},
                                                       {"X", "7\nkg/h", 9, "Loc=2006"}}));
}

}  // namespace
}  // namespace tolvik_test
