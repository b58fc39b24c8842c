// When the units service reads a unit database, watched from a fresh process
// through the loaded module: not to open, not for identical units (every
// conversion of WATER into the sample stream), the reduced database for the
// units that the host offers (NITROGEN: K to F, Pa to psig, ...), the full
// one only for a text beyond it. One test, since its steps build on the
// process's state; its own binary, so that nothing ran before it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "host/report_core.h"
#include "host/units.h"
#include "hostsdk/install_settings.h"
#include "hostsdk/stream.h"
#include "support/module_loader.h"
#include "support/temp_dir.h"
#include "units/units_service.h"

namespace {

hostsdk::Stream SampleStream(const char* component) {
  const nlohmann::json doc = nlohmann::json::parse(
      tolvik_test::ReadFile(std::string(TOLVIK_SOURCE_DIR) + "/data/streams/sample-stream.json"));
  hostsdk::Stream stream;
  for (const auto& slot : doc.at("slots")) {
    const std::string name = slot.at("name").get<std::string>();
    const std::string value = name == "PRIMARY FLUID COMPONENT" ? component : slot.at("value").get<std::string>();
    stream.Add(name.c_str(), value.c_str());
  }
  return stream;
}

int Pick(hostsdk::Stream& stream) {
  CGReportCore core(1);
  return tolvik_test::LoadModule().PFCUpdate(&stream.names, &stream.values, &stream.facets,
                                             "PRIMARY FLUID COMPONENT", &core);
}

TEST(UnitsLoading, ADatabaseIsReadOnlyWhenAConversionNeedsIt) {
  ASSERT_EQ(std::getenv("UDUNITS2_XML_PATH"), nullptr) << "a database of the environment's choosing";
  hostsdk::UnitsService& service = hostsdk::UnitsService::Instance();
  hostsdk::SetInstallDir("SystemCacheDir", TOLVIK_CACHE_DIR);

  EXPECT_EQ(units_open(), 1);
  EXPECT_EQ(units_close(), 1);
  double value = 77, converted = 0;
  EXPECT_EQ(units_adjust("F", "F", &value, &converted, nullptr, "", "b"), 1);
  EXPECT_EQ(converted, 77);
  hostsdk::Stream water = SampleStream("WATER");
  ASSERT_EQ(Pick(water), 1);
  EXPECT_EQ(water.Value("TEMPERATURE"), "77\nF");
  EXPECT_EQ(water.Value("LIQUID MASS DENSITY"), "62.244\nlb/ft3");
  EXPECT_FALSE(service.ReducedLoaded());
  EXPECT_FALSE(service.FullLoaded());

  hostsdk::Stream nitrogen = SampleStream("NITROGEN");
  ASSERT_EQ(Pick(nitrogen), 1);
  EXPECT_EQ(nitrogen.Value("TEMPERATURE"), "80.33\nF");  // from 300 K
  EXPECT_EQ(nitrogen.Value("PRESSURE"), "0\npsig");      // from 1.01325 bar
  EXPECT_TRUE(service.ReducedLoaded());
  EXPECT_FALSE(service.FullLoaded());

  value = 1;
  EXPECT_EQ(units_adjust("yd/s", "m/s", &value, &converted, nullptr, "", "b"), 1);
  EXPECT_EQ(converted, 0.9144);
  EXPECT_TRUE(service.FullLoaded());
  hostsdk::SetInstallDir("SystemCacheDir", nullptr);
}

}  // namespace
