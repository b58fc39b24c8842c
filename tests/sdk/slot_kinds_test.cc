// The slot kinds: the stream layout that they describe, the units lists
// against the units service and the shipped data, and the lookups.
#include "hostsdk/slot_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/units.h"
#include "host/zev_slot.h"
#include "hostsdk/defprop.h"

namespace {

using hostsdk::Dimension;

// The slot names of the shipped sample stream, in order, with their units.
std::vector<std::pair<std::string, std::string>> SampleSlots() {
  // The stream is matched line by line and not parsed as JSON. It must therefore keep one member
  // to a line, each ending in a comma, with a slot's name ahead of its value. A file that cannot
  // be opened gives an empty list.
  std::ifstream in(std::string(TOLVIK_SOURCE_DIR) + "/data/streams/sample-stream.json");
  std::vector<std::pair<std::string, std::string>> slots;
  const std::regex nameLine(R"re(^\s*"name": "([^"]*)",$)re"), valueLine(R"re(^\s*"value": "(.*)",$)re");
  std::smatch match;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_match(line, match, nameLine)) slots.emplace_back(match[1], "");
    // A value line that comes before the first name is skipped, because back() must not be called
    // on an empty vector.
    if (std::regex_match(line, match, valueLine) && !slots.empty()) {
      const std::string value = match[1];
      // The JSON escape is not decoded, so the line feed is still two characters, a backslash and
      // an n. In 25\nC they stand at 2 and 3, and the units begin at lf + 2 = 4.
      const size_t lf = value.find("\\n");
      slots.back().second = lf == std::string::npos ? "" : value.substr(lf + 2);
    }
  }
  return slots;
}

TEST(SlotKinds, DescribeTheSampleStreamSlotBySlot) {
  const auto sample = SampleSlots();
  const auto kinds = hostsdk::StreamSlotKinds();
  // Ends the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(kinds.size(), sample.size());
  for (size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(sample[i].first);
    EXPECT_EQ(kinds[i].slot, sample[i].first);
    // The table in stream order and the lookup by name must give the same answer for a slot.
    EXPECT_EQ(kinds[i].dimension, hostsdk::SlotDimension(sample[i].first));
    // Text slots carry no units; every quantity slot carries offered ones.
    if (kinds[i].dimension) {
      EXPECT_TRUE(hostsdk::IsOfferedUnits(sample[i].second, *kinds[i].dimension)) << sample[i].second;
    } else {
      EXPECT_EQ(sample[i].second, "");
    }
  }
  // The lookup is exact: another case, a blank at the end or an empty name finds nothing. A result
  // without a dimension can therefore mean a text slot or an unknown name, and the caller cannot
  // tell which.
  struct Lookup {
    const char* slot;
    std::optional<Dimension> dimension;
  } lookups[] = {
      {"BASE STREAM", std::nullopt},
      {"DESCRIPTION", std::nullopt},
      {"PRIMARY FLUID COMPONENT", std::nullopt},
      {"TEMPERATURE", Dimension::kTemperature},
      {"VAPOR MASS FLOW", Dimension::kMassFlow},
      {"MOLECULAR WEIGHT", Dimension::kMolarMass},
      {"SURFACE TENSION", Dimension::kSurfaceTension},
      {"VAPOR FRACTION", std::nullopt},  // outside the table: text
      {"temperature", std::nullopt},
      {"TEMPERATURE ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Lookup& l : lookups) EXPECT_EQ(hostsdk::SlotDimension(l.slot), l.dimension) << l.slot;
}

// Each offered text converts into its dimension's reference unit and into no
// other dimension's: the lists are what the units service reads them as.
TEST(SlotKinds, OfferedUnitsConvertIntoTheirReferenceOnly) {
  for (const hostsdk::DimensionUnits& d : hostsdk::Dimensions()) {
    // Compares addresses, not contents: UnitsOf() has to return the element of Dimensions()
    // itself, not a copy.
    EXPECT_EQ(&hostsdk::UnitsOf(d.dimension), &d);
    for (std::string_view units : d.offered) {
      const std::string text(units);
      // The inner loop includes the text's own dimension, so that each text has one conversion
      // that must succeed while the others must fail. A unit listed under the wrong dimension
      // fails on both counts.
      for (const hostsdk::DimensionUnits& other : hostsdk::Dimensions()) {
        double value = 1, converted = 0;
        char reason[128];
        // A string_view need not end in a zero, so the reference is copied into a string before
        // c_str(). That temporary lives until the call has returned.
        const int ok = units_adjust(text.c_str(), std::string(other.reference).c_str(), &value, &converted, reason,
                                    "", "b");
        EXPECT_EQ(ok, other.dimension == d.dimension ? 1 : 0) << text << " -> " << other.reference << ": " << reason;
        // The check by name must agree with what the conversion has just shown.
        EXPECT_EQ(hostsdk::IsUnitsOf(text, other.dimension), other.dimension == d.dimension) << text;
      }
    }
  }
}

// The shipped store's figures are all in units offered for their slot.
TEST(SlotKinds, OfferTheUnitsOfTheShippedStore) {
  std::vector<std::string> sources;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TOLVIK_SOURCE_DIR) + "/data/defprop")) {
    // Other files in the directory are passed over and do not reach the parser.
    if (entry.path().extension() == ".defprop") sources.push_back(entry.path().string());
  }
  std::vector<hostsdk::DefPropObject> objects;
  ASSERT_TRUE(hostsdk::ParseDefPropFiles(sources, &objects).ok());
  size_t figures = 0;
  for (const hostsdk::DefPropObject& object : objects) {
    for (const auto& [slot, value] : object.slots) {
      const CzevSlot read(value.c_str());
      const std::optional<Dimension> dimension = hostsdk::SlotDimension(slot);
      if (!dimension) {
        // A text slot may hold a bare number or a text with a line feed in it. A number with units
        // would be a quantity whose slot has no dimension in the table.
        EXPECT_FALSE(read.IsNumber() && read.HasUnits()) << object.name << " " << slot;
        continue;
      }
      ASSERT_TRUE(read.IsNumber() && read.HasUnits()) << object.name << " " << slot << " = " << value;
      EXPECT_TRUE(hostsdk::IsOfferedUnits(read.Units().Text(), *dimension)) << object.name << " " << slot;
      ++figures;
    }
  }
  // Guards against an empty pass: with no objects read, the loops above would check nothing and
  // still succeed.
  EXPECT_GT(figures, 300u);
}

// IsUnitsOf() accepts more than the offered list and ignores blanks around the text, but blanks
// alone are no units. Real units of another dimension are refused as firmly as unknown words: F is
// no pressure, just as furlongs is none.
TEST(SlotKinds, TellUnitsOfADimension) {
  struct Row {
    const char* units;
    Dimension dimension;
    bool is;
  } rows[] = {
      {"kPa", Dimension::kPressure, true},
      {" kPa ", Dimension::kPressure, true},
      {"hPa", Dimension::kPressure, true},  // not offered, but read as a pressure
      {"lb/gal", Dimension::kMassDensity, true},
      {"Btu/(lb*degF)", Dimension::kSpecificHeatCapacity, true},
      {"psigg", Dimension::kPressure, false},
      {"furlongs", Dimension::kPressure, false},
      {"F", Dimension::kPressure, false},
      {"kPa", Dimension::kTemperature, false},
      {"cSt", Dimension::kViscosity, false},  // kinematic, not dynamic
      {"C", Dimension::kTemperature, true},
      {"", Dimension::kTemperature, false},
      {"  ", Dimension::kMassFlow, false},
  };
  for (const Row& row : rows) EXPECT_EQ(hostsdk::IsUnitsOf(row.units, row.dimension), row.is) << row.units;
}

// The typed texts stand for different slips: a doubled letter, wrong case, a blank inside, an
// extra sign, another usual spelling. In each row the unit that was meant must come first, even
// where other offered units look much alike.
TEST(SlotKinds, ClosestUnitsLeadWithTheMeantSpelling) {
  struct Row {
    const char* typed;
    Dimension dimension;
    std::string nearest;
  } rows[] = {
      {"psigg", Dimension::kPressure, "psig"},    {"kpa", Dimension::kPressure, "kPa"},
      {"PSIG", Dimension::kPressure, "psig"},     {"bar g", Dimension::kPressure, "barg"},
      {"lb/hh", Dimension::kMassFlow, "lb/h"},    {"kg/m^3", Dimension::kMassDensity, "kg/m3"},
      {"cps", Dimension::kViscosity, "cp"},       {"degf", Dimension::kTemperature, "degF"},
      {"dyne/cm", Dimension::kSurfaceTension, "dyn/cm"},
  };
  for (const Row& row : rows) {
    const std::vector<std::string_view> closest = hostsdk::ClosestUnits(row.typed, row.dimension);
    // Ends the test if nothing came back, since front() must not be called on an empty vector.
    ASSERT_FALSE(closest.empty()) << row.typed;
    // Without a count argument at most three suggestions are returned. Only the first is fixed by
    // these rows; the order of the rest is left open.
    EXPECT_LE(closest.size(), 3u);
    EXPECT_EQ(closest.front(), row.nearest) << row.typed;
  }
  // Never more than asked, and nothing far behind the nearest.
  EXPECT_EQ(hostsdk::ClosestUnits("psigg", Dimension::kPressure, 1).size(), 1u);
  // No pressure unit resembles this word, so the result may be empty and the loop may check
  // nothing. Whatever does come back has to be an offered unit and not an echo of the typed text.
  for (std::string_view units : hostsdk::ClosestUnits("furlongs", Dimension::kPressure, 10)) {
    EXPECT_TRUE(hostsdk::IsOfferedUnits(units, Dimension::kPressure)) << units;
  }
}

}  // namespace
