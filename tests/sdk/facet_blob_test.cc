// Facets and the facet-blob text: reading, adding in place, escaping and
// malformed blobs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/zev_facet.h"

namespace {

// The steps reuse one facet and each overwrites the value before it, so their order matters. Built
// from a null text, the facet has no value and is neither valid nor a number.
TEST(Facet, NumbersTextsAndValidity) {
  CzevFacet facet(nullptr, 0);
  EXPECT_FALSE(facet.IsValid());
  EXPECT_FALSE(facet.IsNumber());

  facet.SetValue(2006, nullptr);
  EXPECT_STREQ(facet.ValueText(), "2006");
  EXPECT_TRUE(facet.IsValid());
  EXPECT_TRUE(facet.IsNumber());
  EXPECT_EQ(facet.Number(), 2006);

  // Units follow the number after a line feed. Number() reads only the part in front and gets back
  // the same double, so the text must not lose digits.
  facet.SetValue(0.1, "kg");
  EXPECT_STREQ(facet.ValueText(), "0.1\nkg");
  EXPECT_EQ(facet.Number(), 0.1);

  // A number that is not finite is a number but not a valid facet.
  facet.SetValue(std::numeric_limits<double>::quiet_NaN(), nullptr);
  EXPECT_STREQ(facet.ValueText(), "nan");
  EXPECT_TRUE(facet.IsNumber());
  EXPECT_FALSE(facet.IsValid());

  // IsValid() and IsNumber() are independent: "user" is valid without being a number, while nan
  // above is a number without being valid.
  facet.SetValueText("user");
  EXPECT_TRUE(facet.IsValid());
  EXPECT_FALSE(facet.IsNumber());
  facet.Clear();
  EXPECT_FALSE(facet.IsValid());
}

TEST(FacetBlob, ReadsTheNamedFacet) {
  CzevFacet facet(nullptr, 0);
  // An empty blob has no entry to find. "Lock=1" begins with "Loc" but is another name, so names
  // are compared whole and not by prefix.
  EXPECT_FALSE(CzevGUILib::GetValueFromFacetBlob("Loc", "", facet));
  EXPECT_FALSE(CzevGUILib::GetValueFromFacetBlob("Loc", "Lock=1", facet));
  ASSERT_TRUE(CzevGUILib::GetValueFromFacetBlob("Loc", "Lock=1;Loc=2006;Loc=7", facet));
  EXPECT_EQ(facet.Number(), 2006);  // the first entry of the name
  // Values are unescaped on reading: %3B gives a semicolon, %3D an equals sign, %25 a percent sign
  // and %0A a line feed. Left raw, the semicolon would end the entry.
  ASSERT_TRUE(CzevGUILib::GetValueFromFacetBlob("Note", "Note=a%3Bb%3Dc%25%0Ad", facet));
  EXPECT_STREQ(facet.ValueText(), "a;b=c%\nd");
}

TEST(FacetBlob, LeavesTheFacetAloneWhenNothingIsRead) {
  CzevFacet facet(nullptr, 0);
  // A value set before the call, so that a failed read which cleared or overwrote the facet would
  // show.
  facet.SetValue(5, nullptr);
  EXPECT_FALSE(CzevGUILib::GetValueFromFacetBlob("Loc", "Other=1", facet));
  EXPECT_EQ(facet.Number(), 5);
}

TEST(FacetBlob, MalformedBlobsAreNeitherReadNorChanged) {
  // In "Loc=1;x" the wanted entry is well formed and comes first, yet the read fails: the blob
  // must be sound as a whole, not just up to the name asked for.
  for (const char* bad : {"Loc", "Loc=1;", ";Loc=1", "=1", "Loc=1;=x", "Loc=%4", "Loc=%G1", "Loc=1;x"}) {
    SCOPED_TRACE(bad);
    CzevFacet facet(nullptr, 0);
    EXPECT_FALSE(CzevGUILib::GetValueFromFacetBlob("Loc", bad, facet));
    CzevString blob(bad);
    // The facet is given a good value first, so that the refusal below can only come from the
    // blob.
    facet.SetValue(2001, nullptr);
    EXPECT_FALSE(CzevGUILib::AddValueToFacetBlob("Loc", blob, facet));
    EXPECT_STREQ(blob.Text(), bad);
  }
}

TEST(FacetBlob, AddReplacesInPlaceAndKeepsOtherEntriesByteForByte) {
  CzevFacet facet(nullptr, 0);
  facet.SetValue(2001, nullptr);

  CzevString empty("");
  ASSERT_TRUE(CzevGUILib::AddValueToFacetBlob("Loc", empty, facet));
  EXPECT_STREQ(empty.Text(), "Loc=2001");

  // %4f is lower-case hex: kept as it was written, not re-escaped.
  CzevString blob("A=%4f;Loc=2006;B=x%3Dy;Loc=9");
  // Only the first Loc changes, the one that a read returns. The later Loc=9 stays, and the entry
  // keeps its place between A and B.
  ASSERT_TRUE(CzevGUILib::AddValueToFacetBlob("Loc", blob, facet));
  EXPECT_STREQ(blob.Text(), "A=%4f;Loc=2001;B=x%3Dy;Loc=9");

  facet.SetValue(2005, nullptr);
  ASSERT_TRUE(CzevGUILib::AddValueToFacetBlob("Loc", blob, facet));
  EXPECT_STREQ(blob.Text(), "A=%4f;Loc=2005;B=x%3Dy;Loc=9");

  // A name that is not found is appended behind a semicolon; Lock is not mistaken for Loc here
  // either.
  CzevString other("Lock=1");
  ASSERT_TRUE(CzevGUILib::AddValueToFacetBlob("Loc", other, facet));
  EXPECT_STREQ(other.Text(), "Lock=1;Loc=2005");
}

TEST(FacetBlob, EscapesNamesAndValuesThatNeedIt) {
  CzevFacet facet(nullptr, 0);
  // Control characters are escaped along with the blob's own signs, in upper-case hex. The name
  // gets the same treatment, or the equals sign in "a=b" would be read as the end of the name.
  facet.SetValueText("50%;=\n\x7f");
  CzevString blob("");
  ASSERT_TRUE(CzevGUILib::AddValueToFacetBlob("a=b", blob, facet));
  EXPECT_STREQ(blob.Text(), "a%3Db=50%25%3B%3D%0A%7F");
  CzevFacet read(nullptr, 0);
  ASSERT_TRUE(CzevGUILib::GetValueFromFacetBlob("a=b", blob, read));
  EXPECT_STREQ(read.ValueText(), "50%;=\n\x7f");
}

TEST(FacetBlob, RefusesAnEmptyFacetOrName) {
  CzevFacet empty(nullptr, 0);
  CzevString blob("Loc=1");
  // Having no value is what gets a facet refused, not being invalid: a nan facet is invalid too
  // and is still written.
  EXPECT_FALSE(CzevGUILib::AddValueToFacetBlob("Loc", blob, empty));
  CzevFacet facet(nullptr, 0);
  facet.SetValue(1, nullptr);
  EXPECT_FALSE(CzevGUILib::AddValueToFacetBlob("", blob, facet));
  EXPECT_FALSE(CzevGUILib::AddValueToFacetBlob(nullptr, blob, facet));
  EXPECT_STREQ(blob.Text(), "Loc=1");
}

TEST(Facet, ADecimalBeyondTheRangeOfADoubleIsNoNumber) {
  CzevFacet facet(nullptr, 0);
  // 1e400 overflows a double, so the text is no number and Number() falls back to 0, whereas an
  // infinity that is spelled out is accepted.
  facet.SetValueText("1e400");
  EXPECT_FALSE(facet.IsNumber());
  EXPECT_EQ(facet.Number(), 0);
  facet.SetValueText("-inf");
  EXPECT_TRUE(facet.IsNumber());
  EXPECT_EQ(facet.Number(), -HUGE_VAL);
}

TEST(FacetBlob, NanMarkerReadsBackAsANumberThatIsNotValid) {
  CzevFacet facet(nullptr, 0);
  facet.SetValue(std::nan(""), nullptr);
  CzevString blob("");
  ASSERT_TRUE(CzevGUILib::AddValueToFacetBlob("Loc", blob, facet));
  EXPECT_STREQ(blob.Text(), "Loc=nan");
  CzevFacet read(nullptr, 0);
  ASSERT_TRUE(CzevGUILib::GetValueFromFacetBlob("Loc", blob, read));
  EXPECT_TRUE(read.IsNumber());
  EXPECT_FALSE(read.IsValid());
  // isnan() is needed because nan compares unequal even to itself.
  EXPECT_TRUE(std::isnan(read.Number()));
}

}  // namespace
