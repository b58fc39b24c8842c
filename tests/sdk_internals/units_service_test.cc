// The units service's own bounds, read from the service itself: texts past
// its limits are unconvertible without being parsed, and its cache stays
// within its bound in bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/units.h"
#include "support/units_probe.h"
#include "units/units_service.h"

namespace {

using Result = tolvik_test::UnitsResult;
using Case = tolvik_test::UnitsCase;
using tolvik_test::Adjust;

using hostsdk::UnitsService;

std::string Nested(const std::string& open, const std::string& inner, size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  return text + inner + std::string(depth, ')');
}

TEST(UnitsAdjust, TextsBeyondTheLimitsAreUnconvertibleAtOnce) {
  const size_t depth = UnitsService::kMaxNesting;
  const std::string padded = std::string(UnitsService::kMaxTextBytes - 2, ' ') + "kg";
  const std::string nested = Nested("(", "kg", depth);
  // Within the limits: still read as they stand.
  const Case within[] = {
      {nested.c_str(), "g", 1.0, 1000.0},
      {padded.c_str(), "g", 2.0, 2000.0},
      {"g", padded.c_str(), 3000.0, 3.0},
  };
  for (const Case& c : within) {
    const Result r = Adjust(c.from, c.to, c.value);
    EXPECT_EQ(r.ok, 1) << r.text;
    EXPECT_DOUBLE_EQ(r.value, c.expected);
  }
  // Beyond them: nothing parsed, whatever the text would mean. The 60 KB of
  // nested logarithms is past both limits; the length is checked first.
  const std::string deep = Nested("lg(re ", "1 m", 60 * 1024 / 6);
  const std::string tooDeep = Nested("(", "kg", depth + 1);
  const std::string tooLong = " " + padded;
  const std::string huge(100 * 1024, 'm');
  struct Beyond {
    const char* from;
    const char* to;
    const char* reason;
  } beyond[] = {
      {deep.c_str(), "m", "too long"},           {"m", deep.c_str(), "too long"},
      {tooDeep.c_str(), "g", "nested too deeply"}, {tooLong.c_str(), "g", "too long"},
      {"g", tooLong.c_str(), "too long"},         {huge.c_str(), "m", "too long"},
  };
  for (const Beyond& b : beyond) {
    SCOPED_TRACE(std::string(b.from).substr(0, 12) + " -> " + std::string(b.to).substr(0, 12));
    const Result r = Adjust(b.from, b.to, 1.0);
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_NE(r.text.find(b.reason), std::string::npos) << r.text;
  }
}

TEST(UnitsService, CacheIsBoundedInBytes) {
  const size_t before = UnitsService::Instance().CachedBytes();
  // Texts of 100 KB are refused before they reach the cache.
  std::string huge(100 * 1024, 'q');
  for (int i = 0; i < 200; ++i) {
    huge[i % huge.size()] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(Adjust(huge.c_str(), "m", 1.0).ok, 0);
  }
  EXPECT_EQ(UnitsService::Instance().CachedBytes(), before);

  // Long texts within the limit fill the cache up to its bound in bytes,
  // well before its bound in pairs; the pairs past it still convert.
  const size_t textBytes = UnitsService::kMaxTextBytes - 8;
  for (int i = 0; i < 5000; ++i) {
    const std::string from = std::string(textBytes - 6, ' ') + std::to_string(100000 + i) + " m";
    const Result r = Adjust(from.c_str(), "km", 1.0);
    ASSERT_EQ(r.ok, 1) << r.text;
    ASSERT_NEAR(r.value, (100000 + i) / 1000.0, 1e-9) << i;
  }
  // Filled to the byte bound, unless an earlier test in this process had
  // already filled it to its count of pairs.
  const size_t after = UnitsService::Instance().CachedBytes();
  EXPECT_LE(after, UnitsService::kMaxCachedBytes);
  if (UnitsService::Instance().CachedPairs() < UnitsService::kMaxCachedPairs) {
    EXPECT_GT(after, UnitsService::kMaxCachedBytes - 2 * (textBytes + UnitsService::kEntryOverheadBytes));
  }
  EXPECT_EQ(Adjust("F", "C", 212.0).value, 100.0);
}

}  // namespace
