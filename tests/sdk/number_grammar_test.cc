// The decimal number as each reader of the SDK takes it, side by side: a slot's
// value text (finite only, blanks around it ignored), a facet's value (the
// same, and "nan", "inf", "-inf" as well), the bare number that a write by
// name recognises to keep a slot's units, and the number in front of the units
// of a default property source value (finite, nothing trimmed).
#include <gtest/gtest.h>

#include <string>

#include "host/dllist.h"
#include "host/zev_facet.h"
#include "host/zev_slot.h"
#include "hostsdk/defprop.h"

namespace {

struct GrammarCase {
  const char* text;
  bool slot, facet, write, source;
};

void PrintTo(const GrammarCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class NumberGrammarTest : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(NumberGrammarTest, EachReaderKeepsItsGrammar) {
  const GrammarCase& c = GetParam();
  EXPECT_EQ(CzevSlot(c.text, ZEV_SLOT_DEFAULT).IsNumber() != 0, c.slot) << "slot";

  CzevFacet facet("Loc", ZEV_FACET_DEFAULT);
  facet.SetValueText(c.text);
  EXPECT_EQ(facet.IsNumber() != 0, c.facet) << "facet";

  // A bare number written by name over a number with units keeps the units.
  CStrList names, values;
  names.Append("S");
  values.Append("1\nkg/h");
  ASSERT_TRUE(list2_add_slot_value(&names, &values, "S", c.text, 0));
  EXPECT_EQ(std::string(values.GetTextAt(0)) == std::string(c.text) + "\nkg/h", c.write) << "write";

  EXPECT_EQ(hostsdk::DefPropValueText(std::string(c.text) + " kg") == std::string(c.text) + "\nkg", c.source)
      << "source";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NumberGrammarTest,
    ::testing::Values(
        // text                 slot   facet  write  source
        GrammarCase{"5", true, true, true, true}, GrammarCase{"-5", true, true, true, true},
        GrammarCase{"+5", true, true, true, true}, GrammarCase{"+-5", false, false, false, false},
        GrammarCase{".5", true, true, true, true}, GrammarCase{"5.", true, true, true, true},
        GrammarCase{".", false, false, false, false}, GrammarCase{"1e5", true, true, true, true},
        GrammarCase{"1E-5", true, true, true, true}, GrammarCase{"1e", false, false, false, false},
        GrammarCase{"0x10", false, false, false, false}, GrammarCase{"1e309", false, false, false, false},
        GrammarCase{"2,5", false, false, false, false}, GrammarCase{"", false, false, false, false},
        // Not finite: a number to a facet alone.
        GrammarCase{"nan", false, true, false, false}, GrammarCase{"inf", false, true, false, false},
        GrammarCase{"-inf", false, true, false, false}, GrammarCase{"infinity", false, true, false, false},
        // Blanks other than the source's separators: trimmed from value texts,
        // part of the word in a source.
        GrammarCase{"\v5", true, true, true, false}, GrammarCase{"5\f", true, true, true, false},
        GrammarCase{"5\r", true, true, true, false}));

}  // namespace
