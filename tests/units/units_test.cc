// The units service as the module calls it: conversions against published
// conversion factors, the process spellings, failures, the open state, the
// trace and concurrent use.
#include "host/units.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "hostsdk/fault_injection.h"
#include "hostsdk/trace.h"
#include "support/units_probe.h"

namespace {

// Reference factors (exact by definition unless noted).
constexpr double kPound = 0.45359237;           // kg
constexpr double kFoot = 0.3048;                // m
constexpr double kPsi = 6894.757293168;         // Pa (rounded)
constexpr double kAtm = 101325.0;               // Pa
constexpr double kBtu = 1055.05585262;          // J, International Table
constexpr double kRankine = 5.0 / 9.0;          // K per degree F or R
constexpr double kLbPerFt3 = 16.01846337;       // kg/m3 (rounded)
constexpr double kPsiExact = 4.4482216152605 / (0.0254 * 0.0254);  // Pa: lbf over a square inch
constexpr double kUsGallon = 3.785411784e-3;    // m3: 231 cubic inches

using Result = tolvik_test::UnitsResult;
using Case = tolvik_test::UnitsCase;
using tolvik_test::Adjust;

TEST(UnitsAdjust, ConvertsAgainstReferenceFactors) {
  const Case cases[] = {
      // Temperatures keep their offsets.
      {"F", "C", 212.0, 100.0},
      {"F", "C", -40.0, -40.0},
      {"degF", "degC", 32.0, 0.0},
      {"C", "F", 100.0, 212.0},
      {"C", "K", 0.0, 273.15},
      {"K", "C", 0.0, -273.15},
      {"R", "K", 491.67, 273.15},
      {"F", "R", 32.0, 491.67},
      {"°C", "K", 25.0, 298.15},
      // Pressures; gauge ones against one standard atmosphere.
      {"psig", "kPa", 0.0, kAtm / 1000},
      {"psig", "kPa", 100.0, (100 * kPsi + kAtm) / 1000},
      {"psia", "kPa", 14.7, 14.7 * kPsi / 1000},
      {"psig", "psia", 0.0, kAtm / kPsi},
      {"barg", "kPa", 1.0, (1e5 + kAtm) / 1000},
      {"kPa", "barg", 200.0, (200e3 - kAtm) / 1e5},
      {"bar", "kPa", 1.0, 100.0},
      {"atm", "kPa", 1.0, kAtm / 1000},
      {" kPa ", "psia", 100.0, 100e3 / kPsi},
      // Flows and amounts.
      {"lb/h", "kg/s", 3600.0, kPound},
      {"lb/hr", "kg/s", 3600.0, kPound},
      {"kg/s", "lb/h", 1.0, 3600 / kPound},
      {"lbmol/hr", "kmol/h", 1.0, kPound},
      {"hr", "s", 1.0, 3600.0},
      // Transport and thermal properties.
      {"cP", "Pa*s", 1.0, 1e-3},
      {"cp", "Pa*s", 2.5, 2.5e-3},
      {"mPa*s", "cP", 1.0, 1.0},
      {"cSt", "m2/s", 1.0, 1e-6},
      {"dyn/cm", "mN/m", 1.0, 1.0},
      {"dyn", "N", 1.0, 1e-5},
      {"lb/ft3", "kg/m3", 1.0, kLbPerFt3},
      {"Btu/(lb*F)", "kJ/(kg*K)", 1.0, 4.1868},
      {"kJ/(kg*C)", "kJ/(kg*K)", 2.0, 2.0},
      {"Btu/(hr*ft*F)", "W/(m*K)", 1.0, kBtu / 3600 / kFoot / kRankine},
      {"W/(m*K)", "BTU/(hr*ft*F)", 1.0, 3600 * kFoot * kRankine / kBtu},
      {"Btu/lb", "kJ/kg", 1.0, kBtu / kPound / 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const Result r = Adjust(c.from, c.to, c.value);
    EXPECT_EQ(r.ok, 1) << r.text;
    EXPECT_NEAR(r.value, c.expected, 1e-9 * std::max(1.0, std::fabs(c.expected)));
    EXPECT_EQ(r.text, "");
  }
}

// The units that engineering tables write besides udunits2's own, against
// their published definitions, each row both ways.
TEST(UnitsAdjust, ProcessUnitsConvertAsPublishedBothWays) {
  const Case cases[] = {
      {"gal", "m3", 1.0, kUsGallon},
      {"gal", "L", 10.0, 10 * kUsGallon * 1000},
      {"lb/gal", "kg/m3", 8.34, 8.34 * kPound / kUsGallon},
      {"lb/gal", "lb/ft3", 1.0, kFoot * kFoot * kFoot / kUsGallon},
      {"P", "Pa*s", 1.0, 0.1},
      {"P", "cP", 0.0089, 0.89},
      {"cP", "mPa*s", 1.0, 1.0},
      {"kPag", "kPa", 0.0, kAtm / 1000},
      {"kPag", "kPa", 100.0, 100 + kAtm / 1000},
      {"kPag", "psig", 100.0, 100e3 / kPsiExact},
      {"kPag", "barg", 250.0, 2.5},
      {"kPaa", "Pa", 1.0, 1000.0},
      {"kPaa", "kPag", 500.0, 500 - kAtm / 1000},
      {"bara", "kPa", 1.0, 100.0},
      {"bara", "barg", 3.0, 3 - kAtm / 1e5},
      {"barg", "kPa", 1.0, 100 + kAtm / 1000},
      {"psia", "Pa", 1.0, kPsiExact},
      {"psig", "psia", 14.5, 14.5 + kAtm / kPsiExact},
      {"psig", "kPag", 14.5, 14.5 * kPsiExact / 1000},
  };
  for (const Case& c : cases) {
    for (const bool back : {false, true}) {
      const char* from = back ? c.to : c.from;
      const char* to = back ? c.from : c.to;
      const double value = back ? c.expected : c.value;
      const double expected = back ? c.value : c.expected;
      SCOPED_TRACE(std::string(from) + " -> " + to);
      const Result r = Adjust(from, to, value);
      EXPECT_EQ(r.ok, 1) << r.text;
      EXPECT_NEAR(r.value, expected, 1e-11 * std::max(std::fabs(expected), 1e-4));
    }
  }
}

// The same units are the identity, whatever the value; across an offset the
// digits count from the terms, so that what cancels is exactly zero.
TEST(UnitsAdjust, IdenticalUnitsAndOffsetsThatCancelGiveTheValueItself) {
  const Case identical[] = {
      {"F", "F", 0.0, 0.0},
      {"F", "F", -40.0, -40.0},
      {"C", "C", 1.0 / 3, 1.0 / 3},
      {"kg/h", "kg/h", 0.1234567890123456789, 0.1234567890123456789},
      {" psig ", "psig", 2.0 / 3, 2.0 / 3},
      {"furlong", "furlong", 1.0 / 7, 1.0 / 7},  // not offered, read by udunits2
  };
  const Case cancelling[] = {
      {"F", "C", 32.0, 0.0},      {"K", "C", 273.15, 0.0},   {"C", "K", -273.15, 0.0},
      {"R", "F", 459.67, 0.0},    {"F", "R", -459.67, 0.0},  {"kPa", "kPag", 101.325, 0.0},
      {"bara", "barg", 1.01325, 0.0}, {"atm", "psig", 1.0, 0.0}, {"Pa", "barg", 101325.0, 0.0},
      // Digits of the 17.78 that the offset takes away: 0.5555555556, not 0.555555555556.
      {"F", "C", 33.0, 0.5555555556},
  };
  for (const auto& table : {std::span<const Case>(identical), std::span<const Case>(cancelling)}) {
    for (const Case& c : table) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to + " at " + std::to_string(c.value));
      const Result r = Adjust(c.from, c.to, c.value);
      EXPECT_EQ(r.ok, 1) << r.text;
      EXPECT_EQ(r.value, c.expected);
      EXPECT_FALSE(std::signbit(r.value) && c.expected == 0.0) << "-0";
    }
  }
  // Identical texts that nothing reads are still refused.
  const Result unknown = Adjust("blips", "blips", 1.0);
  EXPECT_EQ(unknown.ok, 0);
  EXPECT_NE(unknown.text.find("blips"), std::string::npos) << unknown.text;
}

TEST(UnitsAdjust, BtuIsTheInternationalTableOne) {
  for (const char* btu : {"Btu", "BTU"}) {
    SCOPED_TRACE(btu);
    EXPECT_DOUBLE_EQ(Adjust(btu, "J", 1.0).value, 1055.05585262);
  }
}

TEST(UnitsAdjust, TemperatureLettersAreNeverElectricalUnits) {
  // As coulomb, farad or roentgen these would convert; as temperatures not.
  const Case electrical[] = {
      {"C", "A*s", 1, 0}, {"mC", "A*s", 1, 0}, {"F", "s4*A2/(kg*m2)", 1, 0}, {"R", "A*s/kg", 1, 0}};
  for (const Case& c : electrical) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const Result r = Adjust(c.from, c.to, c.value);
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(std::isnan(r.value));
  }
}

TEST(UnitsAdjust, UnconvertibleUnitsGiveNanAndAReason) {
  const std::string long_units(600, 'q');
  const char* long_text = long_units.c_str();
  struct Bad {
    const char* from;
    const char* to;
    const char* reason_part;
  };
  const Bad cases[] = {
      {"furlongs_per_blip", "kPa", "furlongs_per_blip"},
      {"kPa", "blips", "blips"},
      {"kg", "m", "cannot convert"},
      {"F", "kPa", "cannot convert"},
      {"kg//m", "kg", "kg//m"},
      {"kg", nullptr, "no target"},
      {"kg", "", "no target"},
      {"kg", "   ", "no target"},
      {long_text, "kg", "qqqq"},
      {"kg", long_text, "qqqq"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(std::string(c.from).substr(0, 20) + " -> " + (c.to ? std::string(c.to).substr(0, 20) : "null"));
    const Result r = Adjust(c.from, c.to, 1.0);
    EXPECT_EQ(r.ok, 0);
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_NE(r.text.find(c.reason_part), std::string::npos) << r.text;
  }

  // The reason never runs past the 128 bytes of its buffer.
  char text[160];
  std::memset(text, '#', sizeof text);
  double value = 1, converted = 0;
  const std::string longer = std::string(300, 'z') + "/" + std::string(300, 'w');
  EXPECT_EQ(units_adjust(longer.c_str(), longer.c_str(), &value, &converted, text, "", "b"), 0);
  EXPECT_LT(std::strlen(text), 128u);
  for (size_t i = 128; i < sizeof text; ++i) EXPECT_EQ(text[i], '#') << i;

  // A null text buffer or value is accepted; the output is still set.
  converted = 7;
  EXPECT_EQ(units_adjust("nosuchunit", "kg", &value, &converted, nullptr, "", "b"), 0);
  EXPECT_TRUE(std::isnan(converted));
  converted = 7;
  EXPECT_EQ(units_adjust("kg", "g", nullptr, &converted, text, "", "b"), 0);
  EXPECT_TRUE(std::isnan(converted));
}

TEST(UnitsAdjust, EmptySourceUnitsPassTheValueThrough) {
  for (const char* from : {static_cast<const char*>(nullptr), "", "  ", "\t"}) {
    SCOPED_TRACE(from ? "\"" + std::string(from) + "\"" : "null");
    const Result r = Adjust(from, "kPa", 12.5);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.value, 12.5);
    EXPECT_EQ(r.text, "");
  }
}

TEST(UnitsAdjust, RoundsAwayTheNoiseOfOffsetsAndFactors) {
  // Exact in decimal, inexact in binary: a conversion gives the double nearest
  // its figure to 12 significant digits. A pass-through is never rounded.
  EXPECT_EQ(Adjust("C", "F", 25).value, 77.0);
  EXPECT_EQ(Adjust("F", "C", 212).value, 100.0);
  EXPECT_EQ(Adjust("C", "F", -40).value, -40.0);
  EXPECT_EQ(Adjust("psig", "kPa", 0).value, 101.325);
  EXPECT_EQ(Adjust("g/cm3", "kg/m3", 3.987).value, 3987.0);
  EXPECT_EQ(Adjust("J/(kg*K)", "kJ/(kg*K)", 5193).value, 5.193);
  EXPECT_EQ(Adjust("kg/h", "lb/h", 100).value, 220.462262185);
  EXPECT_EQ(Adjust("lb/h", "kg/s", 1).value, 0.000125997880556);  // 0.45359237 / 3600
  EXPECT_EQ(Adjust("cP", "Pa*s", 0.0256).value, 2.56e-05);
  EXPECT_EQ(Adjust("g", "kg", 1000).value, 1.0);  // an exact power of ten stays exact
  EXPECT_EQ(Adjust("", "kg/h", 0.1234567890123456789).value, 0.1234567890123456789);
  EXPECT_EQ(Adjust("m", "m", 1e-12).value, 1e-12);
}

TEST(UnitsService, OpenStateIsKeptByOpenAndCloseOnly) {
  units_close();
  EXPECT_EQ(units_is_open(), 0);
  // Converting while closed works and leaves the service closed.
  EXPECT_DOUBLE_EQ(Adjust("F", "C", 212.0).value, 100.0);
  EXPECT_EQ(units_is_open(), 0);

  EXPECT_EQ(units_open(), 1);
  EXPECT_NE(units_is_open(), 0);
  EXPECT_DOUBLE_EQ(Adjust("psig", "kPa", 0.0).value, 101.325);
  EXPECT_NE(units_is_open(), 0);
  EXPECT_EQ(units_open(), 1);  // a second open keeps it open
  EXPECT_NE(units_is_open(), 0);

  EXPECT_EQ(units_close(), 1);
  EXPECT_EQ(units_is_open(), 0);
  EXPECT_EQ(units_close(), 1);
  EXPECT_EQ(units_is_open(), 0);
  // Reopening after a close converts with what was loaded.
  EXPECT_EQ(units_open(), 1);
  EXPECT_DOUBLE_EQ(Adjust("lb/h", "kg/s", 3600.0).value, kPound);
  units_close();
}

TEST(UnitsService, TracesEachCall) {
  hostsdk::TraceRecorder recorder;
  {
    hostsdk::ScopedTrace scope(&recorder);
    units_open();
    Adjust("lb/h", "kg/s", 3600.0);
    Adjust("blips", "kg", 1.0);
    units_close();
  }
  Adjust("lb/h", "kg/s", 1.0);  // not recorded: tracing is off again
  const auto& events = recorder.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].op, "units_open");
  EXPECT_EQ(events[1].op, "units_adjust");
  EXPECT_EQ(events[1].detail, "from=\"lb/h\" to=\"kg/s\" value=3600 converted=0.45359237 result=1");
  EXPECT_EQ(events[2].op, "units_adjust");
  EXPECT_NE(events[2].detail.find("from=\"blips\""), std::string::npos) << events[2].detail;
  EXPECT_NE(events[2].detail.find("result=0"), std::string::npos) << events[2].detail;
  EXPECT_EQ(events[3].op, "units_close");
}

TEST(UnitsService, ManyDistinctPairsStillConvert) {
  // More pairs than the caches keep: the ones past the limit convert uncached.
  for (int i = 1; i <= 5000; ++i) {
    const std::string from = std::to_string(i) + " m";
    const Result r = Adjust(from.c_str(), "mm", 1.0);
    ASSERT_EQ(r.ok, 1) << from << ": " << r.text;
    ASSERT_NEAR(r.value, i * 1000.0, 1e-9 * i * 1000.0) << from;
  }
  EXPECT_NEAR(Adjust("F", "C", 50.0).value, 10.0, 1e-9);
}

TEST(UnitsService, ConcurrentConversionsWhileOthersOpenAndClose) {
  const Case pairs[] = {
      {"F", "C", 212.0, 100.0},
      {"psig", "kPa", 0.0, kAtm / 1000},
      {"lb/h", "kg/s", 3600.0, kPound},
      {"Btu/(lb*F)", "kJ/(kg*K)", 1.0, 4.1868},
      {"cP", "Pa*s", 1.0, 1e-3},
  };
  std::atomic<int> wrong{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // A pair of this thread's own, first parsed while the others run.
      const std::string own = std::to_string(t + 2) + " kg";
      for (int i = 0; i < 2000; ++i) {
        const Case& c = pairs[(i + t) % std::size(pairs)];
        double value = c.value, converted = 0;
        char text[128] = {};
        if (units_adjust(c.from, c.to, &value, &converted, text, "", "b") != 1 ||
            std::fabs(converted - c.expected) > 1e-9 * std::max(1.0, std::fabs(c.expected))) {
          ++wrong;
        }
        value = 1;
        if (units_adjust(own.c_str(), "g", &value, &converted, nullptr, "", "b") != 1 ||
            std::fabs(converted - (t + 2) * 1000.0) > 1e-6) {
          ++wrong;
        }
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        const int was_open = units_is_open();
        if (!was_open) units_open();
        double value = 32, converted = 0;
        if (units_adjust("F", "K", &value, &converted, nullptr, "", "b") != 1 ||
            std::fabs(converted - 273.15) > 1e-9) {
          ++wrong;
        }
        if (!was_open) units_close();
      }
    });
  }
  for (int t = 0; t < 6; ++t) threads[t].join();
  stop = true;
  for (size_t t = 6; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(UnitsService, CachedPairsConvertWhileAParseIsInProgress) {
  ASSERT_EQ(Adjust("F", "C", 212.0).value, 100.0);  // cached, by this thread
  hostsdk::HoldUnitsParses();
  std::thread parser([] { EXPECT_NEAR(Adjust("lb/min", "kg/min", 1.0).value, kPound, 1e-12); });
  for (int i = 0; i < 10000 && hostsdk::HeldUnitsParses() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(hostsdk::HeldUnitsParses(), 1);

  // Another thread's first use of the cached pair, and this thread's own.
  auto other = std::async(std::launch::async, [] { return Adjust("F", "C", 212.0); });
  const bool completed = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(completed) << "a cached pair waited for a parse";
  EXPECT_EQ(Adjust("F", "C", 50.0).value, 10.0);
  EXPECT_EQ(hostsdk::HeldUnitsParses(), 1);  // the parse was in progress throughout

  hostsdk::ReleaseUnitsParses();
  parser.join();
  const Result r = other.get();
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.value, 100.0);
}

}  // namespace
