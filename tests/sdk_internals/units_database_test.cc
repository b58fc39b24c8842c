// The reduced unit database that the build generates against udunits2's
// full one: every pair of the units that the host offers for a dimension
// converts alike in both, bit for bit, both ways, and every pair across
// dimensions is refused by both; the units service parses all of these texts
// in the reduced database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsdk/slot_kinds.h"
#include "units/units_service.h"
#include "units/units_system.h"

namespace {

using hostsdk::UnitSystem;

const std::string kReduced = TOLVIK_REDUCED_UNITS_XML;

struct Systems {
  std::unique_ptr<UnitSystem> reduced, full;
};

const Systems& Loaded() {
  static const Systems systems = [] {
    Systems s;
    std::string reason;
    s.reduced = UnitSystem::Load(kReduced.c_str(), &reason);
    EXPECT_NE(s.reduced, nullptr) << kReduced << ": " << reason;
    s.full = UnitSystem::Load(nullptr, &reason);
    EXPECT_NE(s.full, nullptr) << reason;
    return s;
  }();
  return systems;
}

// What a system answers for a pair: the outcome and, for a converter, its
// values at the points the service reads (0, 1 and 2 for its offset term)
// and at the test values (an offset that cancels at 32 F and 101.325 kPa,
// and a value whose conversion rounds).
struct Answer {
  UnitSystem::Outcome outcome;
  std::vector<double> values;
  bool operator==(const Answer&) const = default;
};

Answer Ask(const UnitSystem& system, std::string_view from, std::string_view to) {
  cv_converter* converter = nullptr;
  std::string reason;
  Answer answer{system.MakeConverter(from, to, &converter, &reason), {}};
  if (converter != nullptr) {
    for (double x : {0.0, 1.0, 2.0, 32.0, 101.325, -40.1234567}) answer.values.push_back(cv_convert_double(converter, x));
    cv_free(converter);
  }
  return answer;
}

// The systems are used here without the units service and its lock: the
// tests of a binary run one after another, each thread joined at its end.
class UnitDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Loaded().reduced, nullptr);
    ASSERT_NE(Loaded().full, nullptr);
  }
};

TEST_F(UnitDatabases, EveryPairOfADimensionConvertsAsInTheFullDatabase) {
  size_t pairs = 0;
  for (const hostsdk::DimensionUnits& dimension : hostsdk::Dimensions()) {
    for (std::string_view from : dimension.offered) {
      EXPECT_TRUE(hostsdk::UnitsService::InReducedDatabase(from)) << from;
      for (std::string_view to : dimension.offered) {
        SCOPED_TRACE(std::string(from) + " -> " + std::string(to));
        const Answer full = Ask(*Loaded().full, from, to);
        ASSERT_EQ(full.outcome, UnitSystem::Outcome::kConverter);
        EXPECT_EQ(Ask(*Loaded().reduced, from, to), full);
        ++pairs;
      }
    }
  }
  EXPECT_GT(pairs, 500u);
}

TEST_F(UnitDatabases, PairsAcrossDimensionsAreRefusedByBoth) {
  for (const hostsdk::DimensionUnits& dimension : hostsdk::Dimensions()) {
    for (std::string_view from : dimension.offered) {
      for (const hostsdk::DimensionUnits& other : hostsdk::Dimensions()) {
        if (other.dimension == dimension.dimension) continue;
        SCOPED_TRACE(std::string(from) + " -> " + std::string(other.reference));
        const Answer full = Ask(*Loaded().full, from, other.reference);
        EXPECT_EQ(full.outcome, UnitSystem::Outcome::kIncompatible);
        EXPECT_EQ(Ask(*Loaded().reduced, from, other.reference), full);
      }
    }
  }
}

// Texts that the reduced database would read otherwise than the full one
// ("at" as atto-tonne there, the technical atmosphere here) are never
// parsed in it.
TEST_F(UnitDatabases, TextsWithOtherIdentifiersGoToTheFullDatabase) {
  for (const char* text : {"at", "kg/at", "furlong", "H2O", "lbf/in2", "m2s", "kg·m", "s since 2000-01-01"}) {
    EXPECT_FALSE(hostsdk::UnitsService::InReducedDatabase(text)) << text;
  }
  for (const char* text : {"kg/m3", "1e-6 m2/s", "(lb/h)", "K @ 273.15", "°C", "kPa^2"}) {
    EXPECT_TRUE(hostsdk::UnitsService::InReducedDatabase(text)) << text;
  }
  EXPECT_EQ(Ask(*Loaded().reduced, "at", "Pa").outcome, UnitSystem::Outcome::kIncompatible);
  EXPECT_EQ(Ask(*Loaded().full, "at", "Pa").outcome, UnitSystem::Outcome::kConverter);
}

}  // namespace
