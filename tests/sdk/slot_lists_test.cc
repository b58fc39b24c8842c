// The host lists and the slot-value functions: lookups by name, writes that
// never insert, units kept on a bare number, locked slots, unequal lists.
#include <gtest/gtest.h>

#include <string>

#include "host/dllist.h"
#include "hostsdk/stream.h"

namespace {

TEST(StrList, IndexFollowsAppendsAndReplacements) {
  CStrList list;
  list.Append("A");
  list.Append("B");
  list.Append("A", 7);
  uint32_t index = 99;
  ASSERT_TRUE(list.GetIndex("A", index));
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(list.GetIndex("C", index));
  EXPECT_FALSE(list.GetIndex(nullptr, index));

  // Replacing the first "A" makes the later one the first.
  ASSERT_TRUE(list.SetAt(0, "C", 1));
  ASSERT_TRUE(list.GetIndex("A", index));
  EXPECT_EQ(index, 2u);
  ASSERT_TRUE(list.GetIndex("C", index));
  EXPECT_EQ(index, 0u);
  ASSERT_TRUE(list.SetAt(1, "C", 0));
  ASSERT_TRUE(list.GetIndex("C", index));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(list.Contains("A"));
  EXPECT_FALSE(list.Contains("B"));

  uint64_t tag = 0;
  EXPECT_STREQ(list.GetTextAt(2, &tag), "A");
  EXPECT_EQ(tag, 7u);
  EXPECT_EQ(list.GetLength(), 3u);
}

TEST(StrList, OutOfRangeNeverFaults) {
  CStrList list;
  list.Append("x", 5);
  uint64_t tag = 9;
  EXPECT_STREQ(list.GetTextAt(1, &tag), "");
  EXPECT_EQ(tag, 0u);
  EXPECT_STREQ(list.GetTextAt(UINT32_MAX), "");
  EXPECT_FALSE(list.SetAt(1, "y", 0));
  EXPECT_EQ(list.GetLength(), 1u);
}

TEST(StrList, CopiesAreDeep) {
  CStrList list;
  list.Append("a");
  CStrList copy = list;
  copy.SetAt(0, "b", 0);
  EXPECT_STREQ(list.GetTextAt(0), "a");
  uint32_t index = 0;
  EXPECT_TRUE(copy.GetIndex("b", index));
  EXPECT_FALSE(list.GetIndex("b", index));
}

TEST(TagsKeepAll64Bits, RoundTrip) {
  CStrList list;
  list.Append("x", UINT64_MAX);
  uint64_t tag = 0;
  list.GetTextAt(0, &tag);
  EXPECT_EQ(tag, UINT64_MAX);
}

class SlotValues : public ::testing::Test {
 protected:
  void SetUp() override {
    s.Add("TEMPERATURE", "25\nC", 3, "Loc=2000");
    s.Add("TOTAL MASS FLOW", "\nkg/h", 0, "");
    s.Add("DESCRIPTION", "feed", 0, "Lock=1");
    s.Add("PRESSURE", "", 0, "Lock=0");
  }
  hostsdk::Stream s;
};

TEST_F(SlotValues, GetGivesNullForAMissingName) {
  uint64_t tag = 0;
  EXPECT_EQ(list2_get_slot_value(&s.names, &s.values, "NOPE", &tag), nullptr);
  EXPECT_EQ(list2_get_slot_value(nullptr, &s.values, "TEMPERATURE", &tag), nullptr);
  EXPECT_STREQ(list2_get_slot_value(&s.names, &s.values, "TEMPERATURE", &tag), "25\nC");
  EXPECT_EQ(tag, 3u);
}

TEST_F(SlotValues, WritesNeverInsert) {
  EXPECT_FALSE(list2_add_slot_value(&s.names, &s.values, "NOPE", "1", 0));
  EXPECT_FALSE(list2_modify_slot_value(&s.names, &s.values, "NOPE", "1", 0));
  EXPECT_FALSE(list2_add_slot_value(&s.names, &s.values, nullptr, "1", 0));
  EXPECT_EQ(s.names.GetLength(), 4u);
  EXPECT_EQ(s.values.GetLength(), 4u);
}

TEST_F(SlotValues, BareNumberKeepsTheSlotsUnits) {
  ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "TOTAL MASS FLOW", "2.500000", 2001));
  EXPECT_EQ(s.Value("TOTAL MASS FLOW"), "2.500000\nkg/h");
  EXPECT_EQ(s.Tag("TOTAL MASS FLOW"), 2001u);
  ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "TEMPERATURE", "30", 0));
  EXPECT_EQ(s.Value("TEMPERATURE"), "30\nC");
  // A value with its own units, or a text, is stored as given.
  ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "TEMPERATURE", "80\nF", 0));
  EXPECT_EQ(s.Value("TEMPERATURE"), "80\nF");
  ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "TEMPERATURE", "hot", 0));
  EXPECT_EQ(s.Value("TEMPERATURE"), "hot");
}

TEST_F(SlotValues, ModifyStoresTheTextAsGiven) {
  ASSERT_TRUE(list2_modify_slot_value(&s.names, &s.values, "TEMPERATURE", "\nC", 3));
  EXPECT_EQ(s.Value("TEMPERATURE"), "\nC");
  ASSERT_TRUE(list2_modify_slot_value(&s.names, &s.values, "TOTAL MASS FLOW", "4", 1));
  EXPECT_EQ(s.Value("TOTAL MASS FLOW"), "4");
}

TEST_F(SlotValues, LockedSlotRefusesBothWrites) {
  EXPECT_FALSE(list2_add_slot_value(&s.names, &s.values, "DESCRIPTION", "x", 0));
  EXPECT_FALSE(list2_modify_slot_value(&s.names, &s.values, "DESCRIPTION", "x", 0));
  EXPECT_EQ(s.Value("DESCRIPTION"), "feed");
  // Lock=0 is no lock; an escaped spelling of the name is the same facet.
  EXPECT_TRUE(list2_add_slot_value(&s.names, &s.values, "PRESSURE", "5", 0));
  s.facets.SetAt(3, "L%6Fck=1", 0);
  EXPECT_FALSE(list2_add_slot_value(&s.names, &s.values, "PRESSURE", "6", 0));
}

TEST(SlotValuesUnequal, ShorterValueListReadsEmptyAndRefusesWrites) {
  CStrList names, values;
  names.Append("A");
  names.Append("B");
  values.Append("1");
  uint64_t tag = 0;
  EXPECT_STREQ(list2_get_slot_value(&names, &values, "B", &tag), "");
  EXPECT_FALSE(list2_add_slot_value(&names, &values, "B", "2", 0));
  EXPECT_FALSE(list2_modify_slot_value(&names, &values, "B", "2", 0));
  EXPECT_EQ(values.GetLength(), 1u);
}

TEST(StreamCopy, IsWiredToItsOwnFacets) {
  hostsdk::Stream a;
  a.Add("X", "1", 0, "");
  hostsdk::Stream b = a;
  b.facets.SetAt(0, "Lock=1", 0);
  EXPECT_TRUE(list2_add_slot_value(&a.names, &a.values, "X", "2", 0));
  EXPECT_FALSE(list2_add_slot_value(&b.names, &b.values, "X", "2", 0));
}

}  // namespace
