// lib_mw and its formula reader against published molecular weights.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "host/physprop.h"
#include "hostsdk/components.h"
#include "hostsdk/trace.h"

namespace {

TEST(LibMw, PublishedMolecularWeights) {
  // Molecular weights as tabulated (CRC Handbook / NIST Chemistry WebBook).
  struct Case {
    const char* name;
    double weight;
  } cases[] = {{"WATER", 18.015},  {"ETHANOL", 46.068},         {"SODIUM CHLORIDE", 58.443},
               {"METHANE", 16.043}, {"CARBON DIOXIDE", 44.009}, {"NITROGEN", 28.014},
               {"N-HEXANE", 86.175}, {"CALCIUM HYDROXIDE", 74.092}, {"SUCROSE", 342.30}};
  // The bound of 0.005 leaves room for the last digit of a table: ethanol stands here as 46.068,
  // while the formula test below expects 46.069.
  for (const Case& c : cases) EXPECT_NEAR(lib_mw(c.name), c.weight, 0.005) << c.name;
}

TEST(LibMw, UnknownNamesGiveNaN) {
  // The lookup takes names exactly, so a change of case or one stray space already counts as
  // unknown.
  for (const char* name : {"UNOBTAINIUM", "water", "WATER ", " WATER", "", "name"}) {
    EXPECT_TRUE(std::isnan(lib_mw(name))) << name;
  }
  EXPECT_TRUE(std::isnan(lib_mw(nullptr)));
}

TEST(LibMw, EveryComponentHasAWeight) {
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(hostsdk::ListComponents().empty());
  for (const hostsdk::ComponentEntry& c : hostsdk::ListComponents()) {
    // The comparison with 1 already turns away NaN, so isfinite is there for infinity.
    EXPECT_TRUE(std::isfinite(c.molecularWeight) && c.molecularWeight > 1) << c.name << " " << c.formula;
    EXPECT_EQ(lib_mw(c.name.c_str()), c.molecularWeight) << c.name;
  }
}

struct WeightCase {
  const char* formula;
  double weight;  // NaN: refused
};

void ExpectWeights(const std::vector<WeightCase>& cases, double tolerance) {
  for (const WeightCase& c : cases) {
    double got = hostsdk::FormulaWeight(c.formula);
    // NaN is near nothing, itself included, so a refusal needs its own test.
    if (std::isnan(c.weight)) {
      EXPECT_TRUE(std::isnan(got)) << c.formula << " gave " << got;
    } else {
      EXPECT_NEAR(got, c.weight, tolerance) << c.formula;
    }
  }
}

TEST(FormulaWeight, ReadsCountsAndGroups) {
  // Groups multiply what they hold: CH3(CH2)4CH3 has 1 + 4 + 1 = 6 carbons and 3 + 8 + 3 = 14
  // hydrogens, which gives 86.178. Unbalanced or empty brackets, a leading count, a space or an
  // unknown symbol refuse the whole formula.
  ExpectWeights({
      {"H2O", 18.015},          {"C2H6O", 46.069},      {"Ca(OH)2", 74.092},   {"CH3(CH2)4CH3", 86.178},
      {"(CH2OH)2", 62.068},     {"((CH3)3C)2O", 130.231}, {"He", 4.0026},       {"C12H22O11", 342.297},
      {"", NAN},                {"Xx2", NAN},           {"C2H6O)", NAN},       {"(CH3", NAN},
      {"c2", NAN},              {"H2 O", NAN},          {"()", NAN},           {"2H", NAN},
  }, 0.001);
  EXPECT_TRUE(std::isnan(hostsdk::FormulaWeight(nullptr)));
}

// A mixture of fixed composition: mole fractions that sum to 1, each part a
// formula; its weight is the fraction-weighted mean.
TEST(FormulaWeight, ReadsCompositions) {
  // The fractions 0.5 and 0.4 add up to 0.9 and are refused, as is a sum of 1.1; -0.5 and 1.5 do
  // add up to 1, so there it is the sign that must be refused.
  ExpectWeights({
      {"0.78084 N2 + 0.20946 O2 + 0.00934 Ar + 0.00036 CO2", 28.9657},
      {"0.5 H2 +0.5 He", 0.5 * 2.016 + 0.5 * 4.0026},
      {"1 CH4", NAN},  // no "+": read as a formula, which "1 CH4" is not
      {"0.5 H2 + 0.4 He", NAN},   {"0.5 H2 + 0.6 He", NAN}, {"0.5 H2 + 0.5", NAN},
      {"0.5 H2 + 0.5 Xx", NAN},   {"half H2 + 0.5 He", NAN}, {"-0.5 H2 + 1.5 He", NAN},
      {"0.5 H2 + + 0.5 He", NAN}, {"0.5H2 + 0.5 He", NAN},  {"+", NAN},
  }, 0.0005);
  // Dry air: 28.965 g/mol (U.S. Standard Atmosphere 1976: 28.9644).
  EXPECT_NEAR(lib_mw("AIR"), 28.965, 0.002);
}

TEST(LibMw, TracesTheCall) {
  hostsdk::TraceRecorder recorder;
  {
    hostsdk::ScopedTrace scope(&recorder);
    lib_mw("WATER");
  }
  ASSERT_EQ(recorder.Events().size(), 1u);
  EXPECT_EQ(recorder.Events()[0].op, "lib_mw");
  // Matching just the leading digits leaves the number of printed decimals open.
  EXPECT_NE(recorder.Events()[0].detail.find("18.01"), std::string::npos);
}

}  // namespace
