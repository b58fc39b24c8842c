// PFCUpdate's liquid case end to end (through the loaded module, on the
// shipped sample stream, and on the 60-slot bench stream) against the floors written straight on SQLite and
// udunits2 (pfc_floor.h), and PFCUpdate on a store of 10,000 components
// against the shipped store. Every call alternates between two liquids,
// WATER and ETHANOL, so each one clears and refills the liquid case; the
// floors read the same two objects in turn.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_stream.h"
#include "host/report_core.h"
#include "hostsdk/install_settings.h"
#include "large_store.h"
#include "pfc_floor.h"
#include "tolvik/store_conventions.h"

namespace {

using tolvik_bench::Host;

constexpr size_t kBenchSlots = 60;
const std::string kComponents[2] = {"WATER", "ETHANOL"};
const std::string kObjects[2] = {"WATER - Default", "ETHANOL - Default"};

// PFCUpdate on stream with "SystemCacheDir" at cacheDir, alternating the two
// liquids.
void RunPfcUpdate(benchmark::State& state, hostsdk::Stream stream, const std::string& cacheDir) {
  const tolvik_test::Module& module = Host();
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, cacheDir.c_str());
  CGReportCore core(7);
  uint32_t pfc = 0;
  if (!stream.names.GetIndex("PRIMARY FLUID COMPONENT", pfc)) {
    state.SkipWithError("the stream has no primary fluid component slot");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    stream.values.SetAt(pfc, kComponents[++n & 1].c_str(), 0);
    if (module.PFCUpdate(&stream.names, &stream.values, &stream.facets, "PRIMARY FLUID COMPONENT", &core) != 1) {
      state.SkipWithError("PFCUpdate gave 0: is the store built?");
      break;
    }
  }
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, tolvik_bench::ShippedCacheDir().c_str());
}

void BM_PFCUpdateLiquid(benchmark::State& state, bool sample) {
  RunPfcUpdate(state, sample ? tolvik_bench::SampleStream() : tolvik_bench::MakeStream(kBenchSlots, "WATER"),
               tolvik_bench::ShippedCacheDir());
}
BENCHMARK_CAPTURE(BM_PFCUpdateLiquid, sample, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PFCUpdateLiquid, slots60, false)->Unit(benchmark::kMicrosecond);

// Sanity of a floor's work: all ten reads found, all nine conversions made.
bool Complete(const tolvik_bench::FloorResult& r) { return r.read == 10 && r.converted == 9; }

void BM_NaiveFloor(benchmark::State& state) {
  const std::string path = tolvik_bench::ShippedStorePath();
  tolvik_bench::FloorResult result;
  int n = 0;
  for (auto _ : state) {
    if (!tolvik_bench::NaiveFloor(path, kObjects[++n & 1], &result) || !Complete(result)) {
      state.SkipWithError("the naive floor could not read the store");
      break;
    }
    benchmark::DoNotOptimize(result.sum);
  }
}
BENCHMARK(BM_NaiveFloor)->Unit(benchmark::kMicrosecond);

void BM_WarmFloor(benchmark::State& state) {
  tolvik_bench::WarmFloor floor;
  if (!floor.Open(tolvik_bench::ShippedStorePath())) {
    state.SkipWithError("the warm floor could not open the store");
    return;
  }
  tolvik_bench::FloorResult result;
  int n = 0;
  for (auto _ : state) {
    if (!floor.Run(kObjects[++n & 1], &result) || !Complete(result)) {
      state.SkipWithError("the warm floor could not read the store");
      break;
    }
    benchmark::DoNotOptimize(result.sum);
  }
}
BENCHMARK(BM_WarmFloor)->Unit(benchmark::kMicrosecond);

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
