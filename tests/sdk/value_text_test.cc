// The value-text syntax that slots parse: numbers, texts, lists and units.
#include <gtest/gtest.h>

#include <cmath>

#include "host/zev_slot.h"

namespace {

// The flags are compared for equality, so a predicate must answer exactly 1 or 0. The value is
// compared just where number is 1.
struct ValueCase {
  const char* text;
  int valid, number, hasUnits, isText, isList;
  double value;
  const char* units;
};

class ValueTextTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTextTest, ParsesForm) {
  const ValueCase& c = GetParam();
  CzevSlot slot(c.text, 0);
  EXPECT_EQ(slot.IsValid(), c.valid);
  EXPECT_EQ(slot.IsNumber(), c.number);
  EXPECT_EQ(slot.HasUnits(), c.hasUnits);
  EXPECT_EQ(slot.IsText(), c.isText);
  EXPECT_EQ(slot.IsList(), c.isList);
  if (c.number) {
    EXPECT_DOUBLE_EQ(slot.Number(), c.value);
  }
  // Checked for each form: a slot without units must give an empty string, not null.
  EXPECT_STREQ(slot.Units().Text(), c.units);
}

// Null and empty texts are invalid, yet three blanks are a valid text. After a number, the second
// line is its units, and a blank one counts as none. After anything else a line feed makes a list,
// whose second line still answers as units: "WATER\nx" gives x. 1e999 is too large for a double
// and stays a text.
INSTANTIATE_TEST_SUITE_P(
    Forms, ValueTextTest,
    ::testing::Values(
        ValueCase{nullptr, 0, 0, 0, 0, 0, 0, ""}, ValueCase{"", 0, 0, 0, 0, 0, 0, ""},
        ValueCase{"25", 1, 1, 0, 0, 0, 25, ""}, ValueCase{"  -2.5e3 ", 1, 1, 0, 0, 0, -2500, ""},
        ValueCase{"+.5", 1, 1, 0, 0, 0, 0.5, ""}, ValueCase{"25\nC", 1, 1, 1, 0, 0, 25, "C"},
        ValueCase{"25\n  lb/h \t", 1, 1, 1, 0, 0, 25, "lb/h"}, ValueCase{"25\n   ", 1, 1, 0, 0, 0, 25, ""},
        // Not numbers: hex, nan, inf, trailing text, out of range, locale commas.
        ValueCase{"0x10", 1, 0, 0, 1, 0, 0, ""}, ValueCase{"nan", 1, 0, 0, 1, 0, 0, ""},
        ValueCase{"inf", 1, 0, 0, 1, 0, 0, ""}, ValueCase{"12abc", 1, 0, 0, 1, 0, 0, ""},
        ValueCase{"1e999", 1, 0, 0, 1, 0, 0, ""}, ValueCase{"2,5", 1, 0, 0, 1, 0, 0, ""},
        ValueCase{"++1", 1, 0, 0, 1, 0, 0, ""}, ValueCase{"kg/h", 1, 0, 0, 1, 0, 0, ""},
        ValueCase{"   ", 1, 0, 0, 1, 0, 0, ""},
        // The cleared form and other lists: units answer as a number's do.
        ValueCase{"\nkg/h", 1, 0, 1, 0, 1, 0, "kg/h"}, ValueCase{"\n", 1, 0, 0, 0, 1, 0, ""},
        ValueCase{"WATER\nx", 1, 0, 1, 0, 1, 0, "x"}));

TEST(ValueText, TextAndListKeepTheirPartsAsTheyStand) {
  CzevSlot text("  Brine feed ", 0);
  EXPECT_STREQ(text.Text().Text(), "  Brine feed ");
  EXPECT_EQ(text.List().GetLength(), 0u);

  // The parts keep their blanks but Units trims them, so the second part is " b " while the units
  // are "b".
  CzevSlot list(" a \n b ", 0);
  CStrList parts = list.List();
  ASSERT_EQ(parts.GetLength(), 2u);
  EXPECT_STREQ(parts.GetTextAt(0), " a ");
  EXPECT_STREQ(parts.GetTextAt(1), " b ");
  EXPECT_STREQ(list.Units().Text(), "b");
  EXPECT_STREQ(list.Text().Text(), "");
}

TEST(ValueText, SetValueAndClearStartAfresh) {
  CzevSlot slot("5\nkg", 0);
  // The first value had units, so a leftover kg would show in HasUnits after this.
  slot.SetValue("word", 0);
  EXPECT_TRUE(slot.IsText());
  EXPECT_FALSE(slot.HasUnits());
  slot.Clear();
  EXPECT_FALSE(slot.IsValid());
  EXPECT_EQ(slot.Number(), 0);
}

}  // namespace
