// A million hook calls over the shipped sample stream and store, with the
// resident size compared after the first and the last tenth of the run: the
// hooks keep nothing between calls, so memory must stay flat. Sanitized builds
// run a tenth of the calls for LeakSanitizer and skip the bound, which their
// allocators' quarantine would swamp.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/units.h"
#include "reliability_support.h"

namespace tolvik_reliability {
namespace {

constexpr uint64_t kCalls = kSanitized ? 100000 : 1000000;
constexpr uint64_t kWindow = kCalls / 10;
constexpr uint64_t kMaxGrowth = 2u << 20;  // 2 MiB

TEST(Soak, MemoryStaysFlatOverAMillionCalls) {
  ASSERT_TRUE(std::filesystem::exists(ShippedStorePath())) << ShippedStorePath();
  const tolvik_test::Module& module = tolvik_test::LoadModule();
  const hostsdk::Stream sample = SampleStream();
  InstallThreadAnsweringBoxes();
  units_close();
  CGReportCore core(1);
  hostsdk::Stream stream = sample;
  HookScript script(4242);

  script.Run(module, stream, sample, &core, kWindow);
  const uint64_t early = ResidentBytes();
  script.Run(module, stream, sample, &core, kCalls - 2 * kWindow);
  script.Run(module, stream, sample, &core, kWindow);
  const uint64_t late = ResidentBytes();

  const Tally tally = script.Result();
  EXPECT_EQ(tally.calls, kCalls);
  EXPECT_EQ(tally.others, 0u);
  EXPECT_GT(tally.ones[2], 0u);  // defaults were filled over and over
  ASSERT_GT(early, 0u);
  RecordProperty("rss_early_bytes", std::to_string(early));
  RecordProperty("rss_late_bytes", std::to_string(late));
  std::printf("resident after the first %llu calls: %llu KiB, after the last: %llu KiB\n",
              static_cast<unsigned long long>(kWindow), static_cast<unsigned long long>(early >> 10),
              static_cast<unsigned long long>(late >> 10));
  std::cout << tally << "\n";
  if (!kSanitized) {
    EXPECT_LT(late, early + kMaxGrowth);
  }
}

}  // namespace
}  // namespace tolvik_reliability
