// The first PFCUpdate of a process on stores of 10 and of 100,000
// components: every iteration closes the thread's store connections, so the
// call opens the store, checks it and reads the object afresh, as the first
// call in a process does (the unit system is loaded once, as there).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_stream.h"
#include "host/report_core.h"
#include "hostsdk/defprop.h"
#include "hostsdk/install_settings.h"
#include "large_store.h"
#include "tolvik/store_conventions.h"

namespace {

void BM_PFCUpdateFirstCall(benchmark::State& state) {
  const int components = static_cast<int>(state.range(0));
  std::string error;
  const std::string& dir = tolvik_bench::ComponentStoreDir(components, &error);
  if (dir.empty()) {
    state.SkipWithError(("cannot build the store: " + error).c_str());
    return;
  }
  const tolvik_test::Module& module = tolvik_bench::Host();
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, dir.c_str());
  const hostsdk::Stream sample = tolvik_bench::SampleStream();
  CGReportCore core(7);
  for (auto _ : state) {
    state.PauseTiming();
    hostsdk::Stream stream = sample;
    list2_modify_slot_value(&stream.names, &stream.values, "PRIMARY FLUID COMPONENT", "WATER", 0);
    hostsdk::DropStoreConnections();
    state.ResumeTiming();
    if (module.PFCUpdate(&stream.names, &stream.values, &stream.facets, "PRIMARY FLUID COMPONENT", &core) != 1) {
      state.SkipWithError("PFCUpdate gave 0");
      break;
    }
  }
  state.counters["components"] = components;
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, tolvik_bench::ShippedCacheDir().c_str());
}
BENCHMARK(BM_PFCUpdateFirstCall)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
