// The shipped default property store: every component set complete for its
// phase case, figures physically plausible, vapor densities within the few
// per cent that a real gas at 1 atm departs from the ideal-gas law, the store
// current with its sources, and a pin on the figures so that none changes
// unnoticed. reference_check.py holds each figure to an independent
// reference.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "host/physprop.h"
#include "host/report_core.h"
#include "host/units.h"
#include "host/zev_object.h"
#include "host/zev_slot.h"
#include "hostsdk/components.h"
#include "hostsdk/defprop.h"
#include "hostsdk/install_settings.h"
#include "hostsdk/stream.h"
#include "support/module_loader.h"
#include "support/stream_snapshot.h"
#include "tolvik/store_conventions.h"

namespace {

const std::string kStore = std::string(TOLVIK_CACHE_DIR) + "/" + tolvik::kDefPropFileName;

using hostsdk::PhaseCase;

const std::map<PhaseCase, std::vector<const char*>> kProperties = {
    {PhaseCase::kSolid, {"TEMPERATURE", "PRESSURE", "SOLID MASS FLOW", "SOLID MASS DENSITY"}},
    {PhaseCase::kLiquid,
     {"TEMPERATURE", "PRESSURE", "LIQUID MASS DENSITY", "LIQUID MASS FLOW", "LIQUID CONDUCTIVITY",
      "LIQUID VISCOSITY", "LIQUID SPECIFIC HEAT CAPACITY", "SURFACE TENSION"}},
    {PhaseCase::kVapor,
     {"TEMPERATURE", "PRESSURE", "VAPOR MASS DENSITY", "VAPOR MASS FLOW", "VAPOR CONDUCTIVITY", "VAPOR VISCOSITY",
      "VAPOR SPECIFIC HEAT CAPACITY"}},
};

// SI units of each property and the range a figure must fall in.
struct Range {
  const char* si;
  double low, high;
};
const std::map<std::string, Range> kRanges = {
    {"TEMPERATURE", {"K", 150, 700}},
    {"PRESSURE", {"Pa", 1e3, 1e7}},
    {"SOLID MASS DENSITY", {"kg/m3", 500, 22000}},
    {"LIQUID MASS DENSITY", {"kg/m3", 400, 2000}},
    {"VAPOR MASS DENSITY", {"kg/m3", 0.05, 20}},
    {"SOLID MASS FLOW", {"kg/s", 1e-4, 100}},
    {"LIQUID MASS FLOW", {"kg/s", 1e-4, 100}},
    {"VAPOR MASS FLOW", {"kg/s", 1e-4, 100}},
    {"LIQUID CONDUCTIVITY", {"W/(m*K)", 0.05, 1.0}},
    {"VAPOR CONDUCTIVITY", {"W/(m*K)", 0.003, 0.5}},
    {"LIQUID VISCOSITY", {"Pa*s", 1e-4, 2}},
    {"VAPOR VISCOSITY", {"Pa*s", 5e-6, 5e-5}},
    {"LIQUID SPECIFIC HEAT CAPACITY", {"J/(kg*K)", 800, 4500}},
    {"VAPOR SPECIFIC HEAT CAPACITY", {"J/(kg*K)", 100, 15000}},
    {"SURFACE TENSION", {"N/m", 0.01, 0.08}},
};

struct Figure {
  double number = NAN;
  std::string units;
};

struct Component {
  std::string name;  // without the suffix
  PhaseCase phase;
  std::map<std::string, Figure> figures;  // resolved, fractions included
  std::string source;                     // the "SOURCE" value text
};

double ToSi(const Figure& f, const char* si) {
  double converted = NAN;
  char text[128] = {};
  units_adjust(f.units.c_str(), si, &f.number, &converted, text, "", "b");
  return converted;
}

// The shipped component sets, read through the object store as the module
// reads them.
const std::vector<Component>& Components() {
  static const std::vector<Component> components = [] {
    std::vector<Component> out;
    std::vector<hostsdk::DefPropEntry> entries;
    hostsdk::Status status = hostsdk::ListDefPropObjects(kStore, &entries);
    EXPECT_TRUE(status.ok()) << status.message();
    for (const auto& e : entries) {
      if (e.component.empty()) continue;
      Component c{e.component, e.phase, {}, e.source};
      CzevSysGenericObject object(1, kStore.c_str(), e.name.c_str(), 0, nullptr);
      EXPECT_TRUE(object.IsValid()) << e.name;
      std::vector<const char*> slots = {"VAPOR FRACTION", "SOLID FRACTION"};
      if (kProperties.count(e.phase)) {
        slots.insert(slots.end(), kProperties.at(e.phase).begin(), kProperties.at(e.phase).end());
      }
      for (const char* slotName : slots) {
        CzevSlot slot;
        if (object.GetValueWithInheritance(slotName, slot, nullptr) && slot.IsNumber()) {
          c.figures[slotName] = {slot.Number(), slot.HasUnits() ? slot.Units().Text() : ""};
        }
      }
      out.push_back(std::move(c));
    }
    return out;
  }();
  return components;
}

TEST(ShippedData, CoversThePhaseCasesAndTheDemoComponents) {
  std::map<PhaseCase, int> counts;
  std::map<std::string, PhaseCase> byName;
  for (const Component& c : Components()) {
    ++counts[c.phase];
    byName[c.name] = c.phase;
  }
  EXPECT_GE(Components().size(), 80u);
  EXPECT_GE(counts[PhaseCase::kSolid], 15);
  EXPECT_GE(counts[PhaseCase::kLiquid], 30);
  EXPECT_GE(counts[PhaseCase::kVapor], 30);
  EXPECT_EQ(counts[PhaseCase::kUnknown], 0);
  const std::map<std::string, PhaseCase> demo = {{"WATER", PhaseCase::kLiquid},
                                                 {"ETHANOL", PhaseCase::kLiquid},
                                                 {"NITROGEN", PhaseCase::kVapor},
                                                 {"METHANE", PhaseCase::kVapor},
                                                 {"SODIUM CHLORIDE", PhaseCase::kSolid}};
  for (const auto& [name, phase] : demo) {
    ASSERT_TRUE(byName.count(name)) << name;
    EXPECT_EQ(byName[name], phase) << name;
  }
}

// The component table and the store name the same components: no set without
// a formula, no table row without a set.
TEST(ShippedData, EveryTableComponentHasASetAndEverySetARow) {
  std::set<std::string> sets, rows;
  for (const Component& c : Components()) sets.insert(c.name);
  for (const hostsdk::ComponentEntry& e : hostsdk::ListComponents()) rows.insert(e.name);
  EXPECT_EQ(sets, rows);
}

// Each row's CAS registry number is well formed and its check digit right,
// so that a mistyped digit shows: the last digit is the sum of the others,
// each times its place counted from the right, modulo 10.
TEST(ShippedData, EveryComponentHasAValidCasNumber) {
  std::ifstream table(std::string(TOLVIK_SOURCE_DIR) + "/data/components.tsv");
  std::string line;
  ASSERT_TRUE(std::getline(table, line));
  ASSERT_TRUE(line.starts_with("name\tformula\tcas\t")) << line;
  const std::regex cas("[1-9][0-9]{1,6}-[0-9]{2}-[0-9]");
  int rows = 0;
  while (std::getline(table, line)) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    ASSERT_GE(cells.size(), 3u) << line;
    ++rows;
    ASSERT_TRUE(std::regex_match(cells[2], cas)) << cells[0] << ": " << cells[2];
    std::string digits;
    for (char ch : cells[2]) {
      if (ch != '-') digits += ch;
    }
    int sum = 0;
    for (size_t place = 1; place < digits.size(); ++place) {
      sum += static_cast<int>(place) * (digits[digits.size() - 1 - place] - '0');
    }
    EXPECT_EQ(sum % 10, digits.back() - '0') << cells[0] << ": " << cells[2];
  }
  EXPECT_EQ(static_cast<size_t>(rows), hostsdk::ListComponents().size());
}

TEST(ShippedData, EverySetIsCompleteForItsPhaseCase) {
  for (const Component& c : Components()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.name, [&] {
      std::string upper = c.name;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      return upper;
    }());
    EXPECT_TRUE(std::isfinite(lib_mw(c.name.c_str())));
    const double vapor = c.phase == PhaseCase::kVapor ? 1 : 0, solid = c.phase == PhaseCase::kSolid ? 1 : 0;
    EXPECT_EQ(c.figures.at("VAPOR FRACTION").number, vapor);
    EXPECT_EQ(c.figures.at("SOLID FRACTION").number, solid);
    for (const char* property : kProperties.at(c.phase)) {
      ASSERT_TRUE(c.figures.count(property)) << property;
      EXPECT_FALSE(c.figures.at(property).units.empty()) << property;
    }
    // Every set names its sources, as a text that the store keeps as one.
    EXPECT_TRUE(CzevSlot(c.source.c_str()).IsText()) << "SOURCE = " << c.source;
  }
}

TEST(ShippedData, FiguresArePhysicallyPlausible) {
  units_open();
  for (const Component& c : Components()) {
    for (const auto& [property, figure] : c.figures) {
      if (!kRanges.count(property)) continue;
      const Range& r = kRanges.at(property);
      double si = ToSi(figure, r.si);
      EXPECT_TRUE(si >= r.low && si <= r.high)
          << c.name << " " << property << " = " << figure.number << " " << figure.units << " = " << si << " " << r.si;
    }
  }
}

TEST(ShippedData, VaporDensitiesAreNearTheIdealGasLaw) {
  constexpr double kR = 8.314462618;  // J/(mol*K)
  units_open();
  for (const Component& c : Components()) {
    if (c.phase != PhaseCase::kVapor) continue;
    const double p = ToSi(c.figures.at("PRESSURE"), "Pa");
    const double t = ToSi(c.figures.at("TEMPERATURE"), "K");
    const double rho = ToSi(c.figures.at("VAPOR MASS DENSITY"), "kg/m3");
    const double ideal = p * lib_mw(c.name.c_str()) / 1000 / (kR * t);
    // N-BUTANE, the most condensable of the gases at 300 K, is 3.0 % denser.
    EXPECT_NEAR(rho / ideal, 1.0, 0.04) << c.name << ": " << rho << " kg/m3, ideal " << ideal;
  }
}

// Per-property sums of the figures as written (each in its own units), over
// all component sets with inheritance applied. A changed figure must change
// this table in the same commit.
TEST(ShippedData, FiguresArePinned) {
  std::map<std::string, double> sums;
  std::map<std::string, int> counts;
  for (const Component& c : Components()) {
    for (const auto& [property, figure] : c.figures) {
      sums[property] += figure.number;
      ++counts[property];
    }
  }
  const std::map<std::string, std::pair<int, double>> pinned = {
      {"LIQUID CONDUCTIVITY", {33, 5.1766}},
      {"LIQUID MASS DENSITY", {33, 26042.5095}},
      {"LIQUID MASS FLOW", {33, 36800.25}},
      {"LIQUID SPECIFIC HEAT CAPACITY", {33, 2110.328}},
      {"LIQUID VISCOSITY", {33, 1030.3791}},
      {"PRESSURE", {85, 2333334.126}},
      {"SOLID FRACTION", {85, 22}},
      {"SOLID MASS DENSITY", {22, 5100.21}},
      {"SOLID MASS FLOW", {22, 12800}},
      {"SURFACE TENSION", {33, 948.55197}},
      {"TEMPERATURE", {85, 12039}},
      {"VAPOR CONDUCTIVITY", {30, 301.17274}},
      {"VAPOR FRACTION", {85, 30}},
      {"VAPOR MASS DENSITY", {30, 47.139817}},
      {"VAPOR MASS FLOW", {30, 3500.05}},
      {"VAPOR SPECIFIC HEAT CAPACITY", {30, 5233.97713}},
      {"VAPOR VISCOSITY", {30, 236.7718168}},
  };
  std::string table;
  for (const auto& [property, sum] : sums) {
    char line[160];
    std::snprintf(line, sizeof line, "      {\"%s\", {%d, %.10g}},\n", property.c_str(), counts[property], sum);
    table += line;
  }
  ASSERT_EQ(sums.size(), pinned.size()) << table;
  for (const auto& [property, pin] : pinned) {
    EXPECT_EQ(counts[property], pin.first) << property << "\n" << table;
    EXPECT_NEAR(sums[property], pin.second, 1e-9 * std::max(1.0, std::fabs(pin.second))) << property << "\n" << table;
  }
}

std::vector<std::string> ShippedSourcePaths() {
  std::vector<std::string> sources;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TOLVIK_SOURCE_DIR) + "/data/defprop")) {
    if (entry.path().extension() == ".defprop") sources.push_back(entry.path().string());
  }
  std::sort(sources.begin(), sources.end());
  return sources;
}

// The store that the build shipped holds what its sources say.
TEST(ShippedData, StoreIsCurrentWithItsSources) {
  std::vector<hostsdk::DefPropObject> objects;
  hostsdk::Status status = hostsdk::ParseDefPropFiles(ShippedSourcePaths(), &objects);
  ASSERT_TRUE(status.ok()) << status.message();
  std::vector<hostsdk::DefPropEntry> entries;
  ASSERT_TRUE(hostsdk::ListDefPropObjects(kStore, &entries).ok());
  ASSERT_EQ(entries.size(), objects.size());
  for (const hostsdk::DefPropObject& o : objects) {
    CzevSysGenericObject object(1, kStore.c_str(), o.name.c_str(), 0, nullptr);
    ASSERT_TRUE(object.IsValid()) << o.name;
    for (const auto& [slot, value] : o.slots) {
      CzevSlot read;
      int found = 0;
      ASSERT_TRUE(object.GetValueWithInheritance(slot.c_str(), read, &found)) << o.name << " " << slot;
      EXPECT_EQ(found, 1);
      EXPECT_EQ(read.ValueText(), value) << o.name << " " << slot;
    }
  }
}

// Each shipped component through the module's PFCUpdate, as the host calls
// it: the hook takes its case and fills every property in SI units.
TEST(ShippedData, EveryComponentFillsAStreamThroughTheModule) {
  const tolvik_test::Module& module = tolvik_test::LoadModule();
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, TOLVIK_CACHE_DIR);
  units_open();
  CGReportCore core(1);
  for (const Component& c : Components()) {
    SCOPED_TRACE(c.name);
    hostsdk::Stream stream;
    stream.Add("PRIMARY FLUID COMPONENT", c.name.c_str());
    stream.Add("MOLECULAR WEIGHT", "");
    stream.Add("TOTAL MASS FLOW", "kg/s");
    for (const auto& [property, range] : kRanges) stream.Add(property.c_str(), range.si);
    ASSERT_EQ(module.PFCUpdate(&stream.names, &stream.values, &stream.facets, "PRIMARY FLUID COMPONENT", &core), 1);
    EXPECT_NEAR(std::atof(stream.Value("MOLECULAR WEIGHT").c_str()), lib_mw(c.name.c_str()), 1e-6);
    for (const char* property : kProperties.at(c.phase)) {
      CzevSlot written(stream.Value(property).c_str());
      ASSERT_TRUE(written.IsNumber()) << property << " = " << stream.Value(property);
      const double expected = ToSi(c.figures.at(property), kRanges.at(property).si);
      EXPECT_NEAR(written.Number(), expected, 1e-5 * std::fabs(expected)) << property;
    }
  }
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, nullptr);
}

// The "SOURCE" slot of each set is for people and the store's listing: a
// store built from the shipped sources without it fills every stream exactly
// as the shipped one, also a stream that has a "SOURCE" slot of its own.
TEST(ShippedData, SourceSlotsLeavePFCUpdateAsItWas) {
  std::vector<hostsdk::DefPropSource> stripped;
  const std::regex sourceLine("^SOURCE *=.*$");
  int removed = 0;
  for (const std::string& path : ShippedSourcePaths()) {
    std::ifstream in(path);
    std::ostringstream text;
    for (std::string line; std::getline(in, line);) {
      if (std::regex_match(line, sourceLine)) {
        ++removed;
        continue;
      }
      text << line << "\n";
    }
    stripped.push_back({path, text.str()});
  }
  ASSERT_GT(removed, 0) << "no SOURCE slot in the shipped sources";
  const std::string dir = std::filesystem::temp_directory_path() / ("tolvik-nosource-" + std::to_string(::getpid()));
  ASSERT_TRUE(hostsdk::BuildDefPropStoreFromSources(stripped, dir + "/" + tolvik::kDefPropFileName).ok());

  const tolvik_test::Module& module = tolvik_test::LoadModule();
  units_open();
  CGReportCore core(1);
  auto fill = [&](const char* cacheDir, const std::string& component) {
    hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, cacheDir);
    hostsdk::Stream stream;
    stream.Add("PRIMARY FLUID COMPONENT", component.c_str());
    stream.Add("SOURCE", "", 0, "Loc=2006");
    stream.Add("MOLECULAR WEIGHT", "");
    stream.Add("TOTAL MASS FLOW", "kg/s");
    for (const auto& [property, range] : kRanges) stream.Add(property.c_str(), range.si);
    int result = module.PFCUpdate(&stream.names, &stream.values, &stream.facets, "PRIMARY FLUID COMPONENT", &core);
    return std::make_pair(result, tolvik_test::SnapshotOf(stream));
  };
  for (const Component& c : Components()) {
    EXPECT_TRUE(fill(TOLVIK_CACHE_DIR, c.name) == fill(dir.c_str(), c.name)) << c.name;
  }
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
