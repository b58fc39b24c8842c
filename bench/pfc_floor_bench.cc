// PFCUpdate through the loaded module as the host calls it, its host calls
// recorded for the host's notes (counter hook_us) against its floors
// written straight on SQLite and udunits2 (pfc_floor.h; naive_us, warm_us),
// on the shipped sample stream and on the 60-slot bench stream. Every call
// alternates between two liquids, WATER and ETHANOL, so each one clears and
// refills the liquid case; each iteration times the three in turn, in a
// rotating order, on streams of their own. BM_StoreFloorsMatchHook first
// checks on a table of streams (the sample stream and bench streams of 60 to
// 10^5 slots; a liquid, a vapor and a solid; blocked defaults) that both
// floors leave the hook's stream byte for byte, and so does every timed case
// on its own stream. And PFCUpdate on a store of 10,000 components against
// the shipped store.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_stream.h"
#include "floor_check.h"
#include "host/report_core.h"
#include "hostsdk/install_settings.h"
#include "interleaved_times.h"
#include "large_store.h"
#include "pfc_floor.h"
#include "tolvik/store_conventions.h"

namespace {

using tolvik_bench::Host;
using tolvik_bench::InterleavedTimes;

constexpr const char* kPfcSlot = "PRIMARY FLUID COMPONENT";
const char* const kLiquids[2] = {"WATER", "ETHANOL"};

// The hook and its two floors, as PFCUpdate is called.
struct Runners {
  tolvik_bench::NaiveFloor naive{tolvik_bench::ShippedStorePath()};
  tolvik_bench::WarmFloor warm;
  bool open = warm.Open(tolvik_bench::ShippedStorePath());

  std::vector<tolvik_bench::PfcRunner> All() {
    return {
        [](hostsdk::Stream& s, CGReportCore& core) {
          return tolvik_bench::CallAsHost(Host().PFCUpdate, s, kPfcSlot, &core);
        },
        [this](hostsdk::Stream& s, CGReportCore& core) {
          return naive.Run(&s.names, &s.values, &s.facets, kPfcSlot, &core);
        },
        [this](hostsdk::Stream& s, CGReportCore& core) {
          return warm.Run(&s.names, &s.values, &s.facets, kPfcSlot, &core);
        },
    };
  }
};

void BM_StoreFloorsMatchHook(benchmark::State& state) {
  Host();
  CGReportCore core(7);
  Runners runners;
  if (!runners.open) return state.SkipWithError("the warm floor could not open the store");
  const std::vector<tolvik_bench::PfcRunner> all = runners.All();
  int cases = 0;
  std::string failed;
  for (auto _ : state) {
    failed = tolvik_bench::FirstPfcDifference(all, {0, 60, 1000, 100000},
                                              {"WATER", "ETHANOL", "NITROGEN", "SODIUM CHLORIDE"}, core, cases);
  }
  state.counters["cases"] = cases;
  if (!failed.empty()) state.SkipWithError(("a floor does not leave the hook's stream: " + failed).c_str());
}
BENCHMARK(BM_StoreFloorsMatchHook)->Iterations(1)->Unit(benchmark::kMillisecond);

// The liquid case on stream (0: the sample stream), the liquids alternating.
void BM_PfcStoreFloors(benchmark::State& state) {
  Host();
  CGReportCore core(7);
  Runners runners;
  if (!runners.open) return state.SkipWithError("the warm floor could not open the store");
  const std::vector<tolvik_bench::PfcRunner> all = runners.All();
  const hostsdk::Stream pristine = tolvik_bench::PfcStream(static_cast<size_t>(state.range(0)), kLiquids[0]);
  uint32_t pfc = 0;
  if (!pristine.names.GetIndex(kPfcSlot, pfc)) return state.SkipWithError("the stream has no component slot");
  std::vector<hostsdk::Stream> streams(all.size(), pristine);
  // Both liquids in turn leave the hook's stream.
  for (const char* liquid : kLiquids) {
    for (hostsdk::Stream& s : streams) s.values.SetAt(pfc, liquid, 0);
    for (size_t r = 0; r < all.size(); ++r) {
      if (all[r](streams[r], core) != 1 || !tolvik_bench::SameStream(streams[0], streams[r]))
        return state.SkipWithError("a floor does not leave the hook's stream");
    }
  }
  InterleavedTimes times({"hook_us", "naive_us", "warm_us"});
  int n = 0;
  for (auto _ : state) {
    const char* liquid = kLiquids[++n & 1];
    const bool called = times.Iterate(state, [&](size_t r, double& taken) {
      streams[r].values.SetAt(pfc, liquid, 0);
      const InterleavedTimes::Clock::time_point started = InterleavedTimes::Clock::now();
      const int result = all[r](streams[r], core);
      taken = InterleavedTimes::Since(started);
      return result == 1;
    });
    if (!called) return state.SkipWithError("PFCUpdate gave 0: is the store built?");
  }
  times.Report(state, 1);
  state.counters["slots"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PfcStoreFloors)->Arg(0)->Arg(60)->UseManualTime()->Unit(benchmark::kMicrosecond);

// PFCUpdate on stream with "SystemCacheDir" at cacheDir, alternating the two
// liquids.
void RunPfcUpdate(benchmark::State& state, hostsdk::Stream stream, const std::string& cacheDir) {
  const tolvik_test::Module& module = Host();
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, cacheDir.c_str());
  CGReportCore core(7);
  uint32_t pfc = 0;
  if (!stream.names.GetIndex(kPfcSlot, pfc)) {
    state.SkipWithError("the stream has no primary fluid component slot");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    stream.values.SetAt(pfc, kLiquids[++n & 1], 0);
    if (tolvik_bench::CallAsHost(module.PFCUpdate, stream, kPfcSlot, &core) != 1) {
      state.SkipWithError("PFCUpdate gave 0: is the store built?");
      break;
    }
  }
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, tolvik_bench::ShippedCacheDir().c_str());
}

// The same call on the shipped store and on the store of 10,000 components.
void BM_PFCUpdateStore(benchmark::State& state, bool large) {
  hostsdk::Stream stream = tolvik_bench::SampleStream();
  if (!large) return RunPfcUpdate(state, stream, tolvik_bench::ShippedCacheDir());
  std::string error;
  const std::string& dir = tolvik_bench::LargeStoreDir(&error);
  if (dir.empty()) {
    state.SkipWithError(("cannot build the large store: " + error).c_str());
    return;
  }
  RunPfcUpdate(state, stream, dir);
  state.counters["components"] = tolvik_bench::kLargeStoreComponents;
}
BENCHMARK_CAPTURE(BM_PFCUpdateStore, shipped, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PFCUpdateStore, large, true)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
