// Negative numbers on the command line: which spellings are values, and the
// stand-ins that carry them past the option parser and back.
#include "cli/arguments.h"

#include <gtest/gtest.h>

namespace tolvik_host {
namespace {

TEST(NegativeNumber, DecimalSpellingsOnly) {
  for (const char* number : {"-0", "-40", "-.5", "-5.", "-5.25", "-1e-3", "-1E+3", "-.5e7", "-007"})
    EXPECT_TRUE(IsNegativeNumber(number)) << number;
  for (const char* other : {"-", "-.", "-e5", "-5e", "-5e+", "--5", "-0x1p3", "-inf", "-nan", "-5 ", "- 5", "5",
                            "-5,5", "-.e1", "-1e2.5", "-h", "--json"})
    EXPECT_FALSE(IsNegativeNumber(other)) << other;
}

TEST(NegativeNumber, StandInsCarryTheTextBackExceptAfterAnOptionWithAValue) {
  const char* argv[] = {"tolvik-host", "set", "s.json", "TEMPERATURE", "-.5", "--cache-dir", "-.5", "-1e-3"};
  NegativeNumberArgs negatives;
  std::vector<std::string> args = negatives.Protect(8, argv, {"--cache-dir"});
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[6], "-.5");  // the option's own value, left for the parser
  for (size_t i : {4u, 7u}) {
    EXPECT_NE(args[i][0], '-') << args[i];
    std::string restored = args[i];
    negatives.Restore(restored);
    EXPECT_EQ(restored, argv[i]);
  }
  EXPECT_EQ(negatives.RestoreIn("not expected: " + args[7] + " and " + args[4]), "not expected: -1e-3 and -.5");
  std::string untouched = "TEMPERATURE";
  negatives.Restore(untouched);
  EXPECT_EQ(untouched, "TEMPERATURE");
}

}  // namespace
}  // namespace tolvik_host
