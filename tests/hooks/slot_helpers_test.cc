// The shared marker operations and the fixed number form, for the options and
// numbers that the mass balance and base stream hooks never reach (empty-blob
// skipping, validity checks off, negative numbers).
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "hostsdk/stream.h"
#include "slots/format_fixed.h"
#include "slots/loc_marker.h"

namespace tolvik {
namespace {

TEST(FormatFixed, WritesSixDigitsAfterThePoint) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.000000"},
      {2.5, "2.500000"},
      {2.5e-7, "0.000000"},
      {6e-7, "0.000001"},  // to the nearest sixth decimal, not cut
      {1e6, "1000000.000000"},
      {-0.0000004, "-0.000000"},
      {-2.25, "-2.250000"},
      {123456789.1234567, "123456789.123457"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.value), c.text) << c.value;

  const std::string huge = FormatFixed(-1e300);
  EXPECT_EQ(huge.size(), 1u + 301u + 7u);
  EXPECT_EQ(huge.substr(0, 2), "-1");
  EXPECT_EQ(huge.substr(huge.size() - 7), ".000000");
}

class LocMarker : public ::testing::Test {
 protected:
  void SetUp() override {
    stream_.Add("A", "1", 0, "");
    stream_.Add("B", "2", 0, "Loc=2006;Unit=kg");
    stream_.Add("C", "3", 0, "Loc=nan");
    stream_.Add("D", "4", 0, "Loc=word");
    stream_.Add("E", "5", 0, "broken");
    stream_.Add("F", "6", 0, "Unit=kg");
    for (uint32_t i = 0; i < stream_.facets.GetLength(); ++i) {
      const std::string blob = stream_.facets.GetTextAt(i);
      stream_.facets.SetAt(i, blob.c_str(), 9);
    }
  }

  std::optional<double> Read(const char* name, bool skipEmptyBlob, MarkerTest test = MarkerTest::kValidNumber) {
    return ReadLocMarker(&stream_.names, &stream_.facets, name, facet_, blob_, skipEmptyBlob, test);
  }

  hostsdk::Stream stream_;
  CzevFacet facet_{nullptr, ZEV_FACET_DEFAULT};
  CzevString blob_;
};

TEST_F(LocMarker, ReadGivesTheNumberOrNone) {
  for (bool skip : {false, true}) {
    SCOPED_TRACE(skip);
    EXPECT_EQ(Read("A", skip), std::nullopt);  // empty blob
    EXPECT_EQ(Read("B", skip), 2006.0);
    EXPECT_EQ(Read("C", skip), std::nullopt);  // NaN is no valid number
    EXPECT_EQ(Read("D", skip), std::nullopt);
    EXPECT_EQ(Read("E", skip), std::nullopt);
    EXPECT_EQ(Read("F", skip), std::nullopt);
    EXPECT_EQ(Read("Z", skip), std::nullopt);
    EXPECT_EQ(Read(nullptr, skip), std::nullopt);
  }
  // Testing IsNumber alone lets a NaN through, as a number unequal to 2006.
  const auto nan = Read("C", true, MarkerTest::kNumber);
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  EXPECT_EQ(Read("D", true, MarkerTest::kNumber), std::nullopt);

  // By index, as the clearing of defaulted slots reads them.
  EXPECT_EQ(ReadLocMarker(&stream_.facets, 1, facet_, blob_, false), 2006.0);
  EXPECT_EQ(ReadLocMarker(&stream_.facets, 99, facet_, blob_, false), std::nullopt);
}

TEST_F(LocMarker, WriteHonoursItsOptions) {
  struct Case {
    const char* name;
    double code;
    bool checkValid;
    bool skipEmptyBlob;
    bool written;
    const char* blobAfter;  // for a name in the stream
  };
  const Case cases[] = {
      {"A", 2001, true, false, true, "Loc=2001"},
      {"A", 2001, true, true, false, ""},
      {"B", 2005, true, true, true, "Loc=2005;Unit=kg"},
      {"F", 2006, false, false, true, "Unit=kg;Loc=2006"},
      {"B", NAN, true, false, false, "Loc=2006;Unit=kg"},
      {"B", NAN, false, false, true, "Loc=nan;Unit=kg"},
      {"E", 2001, true, false, false, "broken"},
      {"Z", 2001, true, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.code));
    hostsdk::Stream stream = stream_;
    EXPECT_EQ(WriteLocMarker(&stream.names, &stream.facets, c.name, c.code, facet_, blob_, c.checkValid,
                             c.skipEmptyBlob),
              c.written);
    if (c.blobAfter) {
      EXPECT_EQ(stream.Facets(c.name), c.blobAfter);
    }
    for (const char* other : {"A", "B", "C", "D", "E", "F"}) {
      if (std::string(other) != c.name) {
        EXPECT_EQ(stream.Facets(other), stream_.Facets(other)) << other;
      }
    }
    // The blob is written back with tag 0.
    uint32_t i = 0;
    uint64_t tag = 9;
    if (c.written && stream.names.GetIndex(c.name, i)) {
      stream.facets.GetTextAt(i, &tag);
      EXPECT_EQ(tag, 0u);
    }
  }
}

}  // namespace
}  // namespace tolvik
