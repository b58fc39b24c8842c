// Eight threads drive every hook on streams of their own while the units
// service is opened and closed under them, by the hooks and by a ninth
// thread. Each thread must end with exactly the stream, results and boxes of
// the same script run alone; under ThreadSanitizer no race may be reported.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "host/units.h"
#include "reliability_support.h"

namespace tolvik_reliability {
namespace {

constexpr int kThreads = 8;
constexpr uint64_t kCallsPerThread = kSanitized ? 6000 : 20000;

struct Outcome {
  Snapshot stream;
  Tally tally;
};

Outcome RunScript(uint64_t seed, const hostsdk::Stream& sample) {
  const tolvik_test::Module& module = tolvik_test::LoadModule();
  CGReportCore core(7 + seed);
  hostsdk::Stream stream = sample;
  HookScript script(seed);
  script.Run(module, stream, sample, &core, kCallsPerThread);
  return {SnapshotOf(stream), script.Result()};
}

TEST(Concurrency, ThreadsMatchTheirSingleThreadedRuns) {
  ASSERT_TRUE(std::filesystem::exists(ShippedStorePath())) << ShippedStorePath();
  const hostsdk::Stream sample = SampleStream();
  InstallThreadAnsweringBoxes();
  // Closed, so that each conversion opens and closes the service around it.
  units_close();

  // The reference: each script alone, one after another, each on a fresh
  // thread as in the concurrent run.
  std::vector<Outcome> expected(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    std::thread([&, t] { expected[t] = RunScript(t + 1, sample); }).join();
  }
  units_close();

  std::vector<Outcome> actual(kThreads);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> toggles{0};
  std::thread toggler([&] {
    while (!done.load(std::memory_order_relaxed)) {
      units_open();
      units_close();
      toggles.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) workers.emplace_back([&, t] { actual[t] = RunScript(t + 1, sample); });
  for (std::thread& w : workers) w.join();
  done = true;
  toggler.join();
  units_close();

  EXPECT_GT(toggles.load(), 0u);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(actual[t].tally, expected[t].tally);
    EXPECT_EQ(actual[t].stream, expected[t].stream);
    EXPECT_EQ(actual[t].tally.others, 0u);
    EXPECT_EQ(actual[t].tally.calls, kCallsPerThread);
  }
  // The scripts reach every path that matters: defaults filled (PFCUpdate 1)
  // and refused (0), totals recomputed, boxes shown.
  const Tally& any = expected[0].tally;
  EXPECT_GT(any.ones[2], 0u);
  EXPECT_GT(any.zeros[2], 0u);
  EXPECT_GT(any.ones[6] + any.ones[7] + any.ones[8], 0u);
  EXPECT_GT(any.boxes, 0u);
}

}  // namespace
}  // namespace tolvik_reliability
