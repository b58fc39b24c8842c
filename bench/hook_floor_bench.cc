// PFCUpdate and the mass-balance hooks, called through the loaded module as
// the host calls them, against their floors (hook_floors.h): the same host
// calls with the default property sets held in memory. Before timing, each
// case runs hook and floor twice on copies of the same stream and checks that
// they answer alike and leave the streams byte for byte the same.
//
// PFCUpdate cases, for WATER (a liquid whose defaults are in the sample
// stream's units: identity conversions) and NITROGEN (a vapor: K to F, Pa to
// psig and more):
//   - warm: the same component every call, so each call clears what the last
//     one filled and fills it again; the store's object stays cached.
//   - fresh: the half-defaulted bench stream copied back before every call
//     (timer paused), so each call clears half the stream.
//   - cold (hook only): the store file's times are changed before every call
//     (timer paused), so the hook reads the object afresh; the floor has
//     nothing to read and its warm figure stands against it.
// Streams: 0 is the shipped sample stream, any other number a bench stream
// of that many slots (bench_stream.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_stream.h"
#include "hook_floors.h"
#include "host/report_core.h"
#include "hostsdk/install_settings.h"
#include "tolvik/store_conventions.h"

namespace {

namespace fs = std::filesystem;
using tolvik_bench::Host;
using tolvik_test::Hook;
using tolvik_test::Module;

constexpr const char* kPfcSlot = "PRIMARY FLUID COMPONENT";

enum class Mode { kWarm, kFresh, kCold };

struct PfcCase {
  bool hook;  // else the floor
  const char* component;
  Mode mode;
};

const tolvik_bench::MemorySets& Sets() {
  static const tolvik_bench::MemorySets sets =
      tolvik_bench::LoadMemorySets(tolvik_bench::ShippedStorePath(), {"WATER", "NITROGEN"});
  return sets;
}

hostsdk::Stream StreamFor(size_t slots, const char* component) {
  hostsdk::Stream stream = slots == 0 ? tolvik_bench::SampleStream() : tolvik_bench::MakeStream(slots, component);
  uint32_t index = 0;
  if (stream.names.GetIndex(kPfcSlot, index)) stream.values.SetAt(index, component, 0);
  return stream;
}

int CallPfc(bool hook, hostsdk::Stream& s, CGReportCore& core) {
  if (hook) return Host().PFCUpdate(&s.names, &s.values, &s.facets, kPfcSlot, &core);
  return tolvik_bench::FloorPfcUpdate(&s.names, &s.values, &s.facets, kPfcSlot, &core, Sets());
}

// Hook and floor, twice each on copies of stream: the same results and the
// same streams, and 1 from every call.
bool FloorMatchesHook(const hostsdk::Stream& stream, CGReportCore& core) {
  hostsdk::Stream byHook = stream;
  hostsdk::Stream byFloor = stream;
  for (int round = 0; round < 2; ++round) {
    if (CallPfc(true, byHook, core) != 1 || CallPfc(false, byFloor, core) != 1) return false;
    if (!tolvik_bench::SameStream(byHook, byFloor)) return false;
  }
  return true;
}

// A copy of the shipped store in a directory of its own, whose times the cold
// case may change.
const std::string& ColdCacheDir() {
  static const std::string dir = [] {
    std::string pattern = (fs::temp_directory_path() / "tolvik-cold-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    fs::copy_file(tolvik_bench::ShippedStorePath(), pattern + "/" + tolvik::kDefPropFileName);
    std::atexit([] { fs::remove_all(ColdCacheDir()); });
    return pattern;
  }();
  return dir;
}

void BM_Pfc(benchmark::State& state, PfcCase c) {
  Host();
  CGReportCore core(7);
  const hostsdk::Stream pristine = StreamFor(static_cast<size_t>(state.range(0)), c.component);
  if (!FloorMatchesHook(pristine, core)) return state.SkipWithError("the floor does not leave the hook's stream");
  hostsdk::Stream stream = pristine;
  const std::string store = ColdCacheDir() + "/" + tolvik::kDefPropFileName;
  if (c.mode == Mode::kCold) hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, ColdCacheDir().c_str());
  if (c.mode == Mode::kWarm) CallPfc(c.hook, stream, core);
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  for (auto _ : state) {
    if (c.mode != Mode::kWarm) {
      state.PauseTiming();
      if (c.mode == Mode::kFresh) stream = pristine;
      if (c.mode == Mode::kCold) {
        times[0].tv_nsec = times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        ::utimensat(AT_FDCWD, store.c_str(), times, 0);
      }
      state.ResumeTiming();
    }
    if (CallPfc(c.hook, stream, core) != 1) {
      state.SkipWithError("PFCUpdate gave 0: is the store built?");
      break;
    }
  }
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, tolvik_bench::ShippedCacheDir().c_str());
  state.counters["slots"] = static_cast<double>(state.range(0));
}

#define PFC_BENCH(label, hook, component, mode) \
  BENCHMARK_CAPTURE(BM_Pfc, label, PfcCase{hook, component, mode})->Unit(benchmark::kMicrosecond)

PFC_BENCH(hook_WATER_warm, true, "WATER", Mode::kWarm)->Arg(0)->Arg(60);
PFC_BENCH(floor_WATER_warm, false, "WATER", Mode::kWarm)->Arg(0)->Arg(60);
PFC_BENCH(hook_NITROGEN_warm, true, "NITROGEN", Mode::kWarm)->Arg(0)->Arg(60);
PFC_BENCH(floor_NITROGEN_warm, false, "NITROGEN", Mode::kWarm)->Arg(0)->Arg(60);
PFC_BENCH(hook_WATER_cold, true, "WATER", Mode::kCold)->Arg(0)->Arg(60);
PFC_BENCH(hook_NITROGEN_cold, true, "NITROGEN", Mode::kCold)->Arg(0)->Arg(60);
// Growth with the stream: every call clears half of it. At 10^5 slots a call
// takes tens of milliseconds, hence the longer runs.
PFC_BENCH(hook_WATER_fresh, true, "WATER", Mode::kFresh)->Arg(60)->Arg(10000)->Arg(100000)->MinTime(1.0);
PFC_BENCH(floor_WATER_fresh, false, "WATER", Mode::kFresh)->Arg(60)->Arg(10000)->Arg(100000)->MinTime(1.0);

// The mass-balance hooks on the 60-slot bench stream, as hooks_bench calls
// them: a phase flow alternates between two values, so every call rewrites
// the total; the total's check warns every time.
struct MassCase {
  Hook Module::*hook;  // null: the floor
  const char* phase;   // the phase flow edited, or null for the total's check
};

int CallMass(const MassCase& c, bool hook, hostsdk::Stream& s, CGReportCore& core) {
  if (hook) return (Host().*c.hook)(&s.names, &s.values, &s.facets, c.phase ? c.phase : "TOTAL MASS FLOW", &core);
  return c.phase ? tolvik_bench::FloorRecomputeTotal(&s.names, &s.values, &s.facets)
                 : tolvik_bench::FloorCheckTotal(&s.names, &s.values);
}

void BM_Mass(benchmark::State& state, MassCase c, bool hook) {
  Host();
  CGReportCore core(7);
  hostsdk::Stream stream = tolvik_bench::MakeStream(60, "WATER");
  uint32_t index = 0;
  const bool edits = c.phase && stream.names.GetIndex(c.phase, index);
  const char* flows[2] = {"10\nlb/h", "11\nlb/h"};
  {
    hostsdk::Stream byHook = stream;
    hostsdk::Stream byFloor = stream;
    for (int round = 0; round < 2; ++round) {
      if (edits) {
        byHook.values.SetAt(index, flows[round], 0);
        byFloor.values.SetAt(index, flows[round], 0);
      }
      if (CallMass(c, true, byHook, core) != CallMass(c, false, byFloor, core) ||
          !tolvik_bench::SameStream(byHook, byFloor)) {
        return state.SkipWithError("the floor does not leave the hook's stream");
      }
    }
  }
  int n = 0;
  for (auto _ : state) {
    if (edits) stream.values.SetAt(index, flows[++n & 1], 0);
    benchmark::DoNotOptimize(CallMass(c, hook, stream, core));
  }
}

#define MASS_BENCH(member, phase)                                                          \
  BENCHMARK_CAPTURE(BM_Mass, hook_##member, MassCase{&Module::member, phase}, true);      \
  BENCHMARK_CAPTURE(BM_Mass, floor_##member, MassCase{&Module::member, phase}, false)

MASS_BENCH(TotMassFlowUpdate, nullptr);
MASS_BENCH(LiqMassFlowUpdate, "LIQUID MASS FLOW");
MASS_BENCH(VapMassFlowUpdate, "VAPOR MASS FLOW");
MASS_BENCH(SolMassFlowUpdate, "SOLID MASS FLOW");

}  // namespace

BENCHMARK_MAIN();
