// The host lists and the slot-value functions: lookups by name, writes that
// never insert, units kept on a bare number, locked slots, unequal lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/dllist.h"
#include "hostsdk/stream.h"

namespace {

TEST(StrList, IndexFollowsAppendsAndReplacements) {
  CStrList list;
  list.Append("A");
  list.Append("B");
  // The second argument is a tag kept beside the text. The 7 marks this later "A", so that the end
  // of the test can tell it from the first.
  list.Append("A", 7);
  uint32_t index = 99;
  ASSERT_TRUE(list.GetIndex("A", index));
  // Of equal texts the lowest position is returned.
  EXPECT_EQ(index, 0u);
  EXPECT_FALSE(list.GetIndex("C", index));
  EXPECT_FALSE(list.GetIndex(nullptr, index));

  // Replacing the first "A" makes the later one the first.
  ASSERT_TRUE(list.SetAt(0, "C", 1));
  ASSERT_TRUE(list.GetIndex("A", index));
  EXPECT_EQ(index, 2u);
  ASSERT_TRUE(list.GetIndex("C", index));
  EXPECT_EQ(index, 0u);
  // The list is now C, C, A. The second C must not push the first out of the index, and B, held by
  // no element any more, must no longer be found.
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

TEST(StrList, FirstLookupAfterReplacementsFindsTheFirstElement) {
  // The index by text may be built only when first needed: it must reflect
  // every replacement made before then.
  CStrList list;
  list.Append("A");
  list.Append("B");
  list.Append("A");
  // The list goes from A, B, A to C, B, A and then C, A, A. The first A is now at 1, a place it
  // did not hold at the start, so positions noted at the appends would be wrong.
  ASSERT_TRUE(list.SetAt(0, "C", 0));
  ASSERT_TRUE(list.SetAt(1, "A", 0));
  uint32_t index = 99;
  ASSERT_TRUE(list.GetIndex("A", index));
  EXPECT_EQ(index, 1u);
  EXPECT_FALSE(list.Contains("B"));
  // By now lookups have been made, so this append has to reach an index that may already exist.
  list.Append("B");
  ASSERT_TRUE(list.GetIndex("B", index));
  EXPECT_EQ(index, 3u);
  // The index must be emptied along with the elements, or A would still be found at its old
  // position.
  list.RemoveAll();
  EXPECT_FALSE(list.Contains("A"));
  list.Append("A");
  ASSERT_TRUE(list.GetIndex("A", index));
  EXPECT_EQ(index, 0u);
}

TEST(StrList, IndexAgreesWithALinearSearchThroughAnyEdits) {
  // Few distinct texts, so that most are held by several elements, and
  // enough appends for the index to grow many times over.
  std::mt19937 random(11);
  // The seed is fixed, so the same edits run each time and a failure can be repeated. The plain
  // vector below mirrors the list and gives the expected answers.
  CStrList list;
  std::vector<std::string> shadow;
  const auto text = [&] { return "T" + std::to_string(random() % 40); };
  for (int step = 0; step < 3000; ++step) {
    // About one step in three appends and the others replace. An empty list must append, as the
    // remainder by a size of 0 is undefined.
    if (shadow.empty() || random() % 3 == 0) {
      // The text is drawn once and then passed on from the vector, because a second call of text()
      // would give a different one.
      shadow.push_back(text());
      list.Append(shadow.back().c_str());
    } else {
      const uint32_t at = random() % shadow.size();
      shadow[at] = text();
      ASSERT_TRUE(list.SetAt(at, shadow[at].c_str(), 0));
    }
    if (step % 1000 == 999) {  // now and then from nothing again
      list.RemoveAll();
      shadow.clear();
    }
    // Lookups follow each edit, so the index has to be right after single changes and not only
    // after a fresh build. The wanted text may be missing, which checks the negative answer as
    // well.
    for (int probe = 0; probe < 3; ++probe) {
      const std::string wanted = text();
      // std::find stops at the first match, which is the rule that GetIndex() has to follow.
      const auto first = std::find(shadow.begin(), shadow.end(), wanted);
      uint32_t index = 0;
      ASSERT_EQ(list.GetIndex(wanted.c_str(), index) != 0, first != shadow.end()) << wanted << " at " << step;
      if (first != shadow.end()) {
        ASSERT_EQ(index, static_cast<uint32_t>(first - shadow.begin())) << wanted;
      }
    }
  }
}

TEST(StrList, OutOfRangeNeverFaults) {
  CStrList list;
  list.Append("x", 5);
  // Preset to 9 to show that a read past the end sets the tag to 0 and does not leave the caller's
  // old value.
  uint64_t tag = 9;
  EXPECT_STREQ(list.GetTextAt(1, &tag), "");
  EXPECT_EQ(tag, 0u);
  // The largest index catches a range check that wraps around: adding 1 to it in 32 bits gives 0.
  EXPECT_STREQ(list.GetTextAt(UINT32_MAX), "");
  // A write just past the end is refused and does not lengthen the list.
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
  // The copy needs an index of its own as well as its own texts: "b" is found in the copy and not
  // in the source.
  EXPECT_TRUE(copy.GetIndex("b", index));
  EXPECT_FALSE(list.GetIndex("b", index));
}

TEST(TagsKeepAll64Bits, RoundTrip) {
  CStrList list;
  // All bits are set, so narrowing to 32 bits or a detour through a double would change the value.
  list.Append("x", UINT64_MAX);
  uint64_t tag = 0;
  list.GetTextAt(0, &tag);
  EXPECT_EQ(tag, UINT64_MAX);
}

class SlotValues : public ::testing::Test {
 protected:
  // The four slots cover a number with units, units without a number, a locked text and an empty
  // value with Lock=0. Tests rely on their order: PRESSURE is at position 3.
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
  // Null means that there is no such slot, or no list to look in. A slot that exists without a
  // value gives an empty text instead, so callers can tell the two apart.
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
  // The digits are stored as they were given, not reformatted, and the units come from the cleared
  // form "\nkg/h".
  EXPECT_EQ(s.Value("TOTAL MASS FLOW"), "2.500000\nkg/h");
  EXPECT_EQ(s.Tag("TOTAL MASS FLOW"), 2001u);
  ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "TEMPERATURE", "30", 0));
  EXPECT_EQ(s.Value("TEMPERATURE"), "30\nC");
  // A value with its own units, or a text, is stored as given.
  ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "TEMPERATURE", "80\nF", 0));
  EXPECT_EQ(s.Value("TEMPERATURE"), "80\nF");
  // A text replaces the whole value, units included, so a bare number written after this would
  // find no units to keep.
  ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "TEMPERATURE", "hot", 0));
  EXPECT_EQ(s.Value("TEMPERATURE"), "hot");
}

TEST(SlotValuesUnits, BareNumberTakesTheOldValuesUnitsTrimmed) {
  struct Case {
    const char* old;
    const char* stored;  // after writing "7"
  };
  const Case cases[] = {
      {"1\n  kg/h ", "7\nkg/h"},  // units trimmed of blanks
      {"x\nlb/h", "7\nlb/h"},     // a list's units count too
      {"\n\tF", "7\nF"},          // the cleared form
      {"\n \t", "7"},              // blank units are none
      {"\n", "7"},
      {"5", "7"},
      {"psig", "7"},  // a text replaced: it may be a word
      {"", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    hostsdk::Stream s;
    s.Add("S", c.old);
    // The units are what follows the old value's line feed, with or without a number before it:
    // "1\n  kg/h " leaves "kg/h" after trimming, and 7 is stored as "7\nkg/h". Where nothing is
    // left, no line feed is added.
    ASSERT_TRUE(list2_add_slot_value(&s.names, &s.values, "S", "7", 0));
    EXPECT_EQ(s.Value("S"), c.stored);
  }
}

TEST(SlotValuesLock, OnlyANonZeroLockFacetLocks) {
  struct Case {
    const char* blob;
    bool locked;
  };
  const Case cases[] = {
      {"Lock=1", true},           {"Loc=2006;Lock=-2", true}, {"Lock=nan", true},
      {"%4Cock=1", true},         {"Lock=0", false},          {"Lock=yes", false},
      {"Note=Lock", false},       {"Lockout=1", false},       {"Lock=1;bad", false},  // malformed: no facet
      {"", false},
  };
  // The value has to be a number other than 0. So -2 locks, and nan does too, as it is not equal
  // to 0, while "yes" is no number and does not. Names are unescaped first: %4C is L.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blob);
    hostsdk::Stream s;
    s.Add("S", "1", 0, c.blob);
    // Both functions return 0 when they refuse, and both must obey the lock. Where the slot is
    // open, the two writes succeed one after the other.
    EXPECT_EQ(list2_modify_slot_value(&s.names, &s.values, "S", "2", 0) == 0, c.locked);
    EXPECT_EQ(list2_add_slot_value(&s.names, &s.values, "S", "3", 0) == 0, c.locked);
  }
}

TEST_F(SlotValues, ModifyStoresTheTextAsGiven) {
  ASSERT_TRUE(list2_modify_slot_value(&s.names, &s.values, "TEMPERATURE", "\nC", 3));
  EXPECT_EQ(s.Value("TEMPERATURE"), "\nC");
  // Unlike list2_add_slot_value, this call does not add the old units: "4" drops the kg/h, so a
  // caller who wants them must pass them in the text.
  ASSERT_TRUE(list2_modify_slot_value(&s.names, &s.values, "TOTAL MASS FLOW", "4", 1));
  EXPECT_EQ(s.Value("TOTAL MASS FLOW"), "4");
}

TEST_F(SlotValues, LockedSlotRefusesBothWrites) {
  EXPECT_FALSE(list2_add_slot_value(&s.names, &s.values, "DESCRIPTION", "x", 0));
  EXPECT_FALSE(list2_modify_slot_value(&s.names, &s.values, "DESCRIPTION", "x", 0));
  EXPECT_EQ(s.Value("DESCRIPTION"), "feed");
  // Lock=0 is no lock; an escaped spelling of the name is the same facet.
  EXPECT_TRUE(list2_add_slot_value(&s.names, &s.values, "PRESSURE", "5", 0));
  // Position 3 is PRESSURE, and %6F is an o. The facet text is changed directly in its list and
  // the next write is refused, so a write has to go by the facets as they are then.
  s.facets.SetAt(3, "L%6Fck=1", 0);
  EXPECT_FALSE(list2_add_slot_value(&s.names, &s.values, "PRESSURE", "6", 0));
}

TEST(SlotValuesUnequal, ShorterValueListReadsEmptyAndRefusesWrites) {
  CStrList names, values;
  names.Append("A");
  names.Append("B");
  values.Append("1");
  uint64_t tag = 0;
  // B is at position 1 but the value list has only one element. The name is known, so the read
  // gives an empty text and not null; a write would have to lengthen the list and is refused.
  EXPECT_STREQ(list2_get_slot_value(&names, &values, "B", &tag), "");
  EXPECT_FALSE(list2_add_slot_value(&names, &values, "B", "2", 0));
  EXPECT_FALSE(list2_modify_slot_value(&names, &values, "B", "2", 0));
  EXPECT_EQ(values.GetLength(), 1u);
}

TEST(StreamCopy, IsWiredToItsOwnFacets) {
  hostsdk::Stream a;
  a.Add("X", "1", 0, "");
  hostsdk::Stream b = a;
  // The write functions take only names and values, so a stream's lists must lead to its facets
  // themselves. If the copy still led to the facets of a, this lock would not stop the write to b.
  b.facets.SetAt(0, "Lock=1", 0);
  EXPECT_TRUE(list2_add_slot_value(&a.names, &a.values, "X", "2", 0));
  EXPECT_FALSE(list2_add_slot_value(&b.names, &b.values, "X", "2", 0));
}

}  // namespace
