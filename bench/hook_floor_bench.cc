// PFCUpdate and the mass-balance hooks, called through the loaded module as
// the host calls them, their host calls recorded for the host's notes
// (counter hook_us), against floors with the default
// property sets held in memory: the copy of the hook's own calls
// (hook_floors.h, floor_us: what the module's code adds to the calls the
// hook must make) and two least-work floors (least_work_floors.h), which make
// the same changes through the platform list API with the least work that it
// allows, reading value texts and facet blobs through the platform's classes
// (objects_us) or in place (least_us: what the design costs). Each iteration
// of a benchmark times all four in turn, in a rotating order, on streams of
// their own, so that the load of a shared machine falls on all alike.
//
// BM_FloorsMatchHooks runs hook and floors twice each on copies of every
// stream of a table (the sample stream and bench streams of 60 to 10^6
// slots; a liquid, a vapor and a solid; streams whose temperature or
// pressure blocks the defaults; every mass-balance hook) and fails unless
// all answer alike and leave the streams byte for byte the same. Every timed
// case checks its own stream the same way before it times.
//
// PFCUpdate cases, for WATER (a liquid whose defaults are in the sample
// stream's units: identity conversions) and NITROGEN (a vapor: K to F, Pa to
// psig and more):
//   - warm: the same component every call, so each call clears what the last
//     one filled and fills it again; the store's object stays cached.
//   - fresh: the half-defaulted bench stream copied back before every call
//     (untimed), so each call clears half the stream.
//   - BM_PfcCold, the hook alone: the store file's times are changed before
//     every call (timer paused), so the hook reads the object afresh; the
//     floors have nothing to read and their warm figures stand against it.
// Streams: 0 is the shipped sample stream, any other number a bench stream
// of that many slots (bench_stream.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_stream.h"
#include "floor_check.h"
#include "hook_floors.h"
#include "host/report_core.h"
#include "host/zev_object.h"
#include "hostsdk/install_settings.h"
#include "interleaved_times.h"
#include "least_work_floors.h"
#include "temp_dir.h"
#include "tolvik/store_conventions.h"

namespace {

namespace fs = std::filesystem;
using tolvik_bench::Host;
using tolvik_test::Hook;
using tolvik_test::Module;

constexpr const char* kPfcSlot = "PRIMARY FLUID COMPONENT";

enum class Mode { kWarm, kFresh };
// Who makes the changes: the hook, the copy of its calls, the least work
// through the platform's classes, the least work of all.
enum class Runner { kHook, kCalls, kObjects, kLeast };
constexpr Runner kRunners[] = {Runner::kHook, Runner::kCalls, Runner::kObjects, Runner::kLeast};

tolvik_bench::Texts TextsOf(Runner runner) {
  return runner == Runner::kLeast ? tolvik_bench::Texts::kInPlace : tolvik_bench::Texts::kPlatformClasses;
}

const tolvik_bench::MemorySets& Sets() {
  static const tolvik_bench::MemorySets sets =
      tolvik_bench::LoadMemorySets(tolvik_bench::ShippedStorePath(), {"WATER", "NITROGEN", "SODIUM CHLORIDE"});
  return sets;
}

int CallPfc(Runner runner, hostsdk::Stream& s, CGReportCore& core) {
  switch (runner) {
    case Runner::kHook: return tolvik_bench::CallAsHost(Host().PFCUpdate, s, kPfcSlot, &core);
    case Runner::kCalls:
      return tolvik_bench::FloorPfcUpdate(&s.names, &s.values, &s.facets, kPfcSlot, &core, Sets());
    case Runner::kObjects:
    case Runner::kLeast: {
      tolvik_bench::MemoryDefaults defaults(Sets());
      return tolvik_bench::LeastWorkPfcUpdate(TextsOf(runner), &s.names, &s.values, &s.facets, kPfcSlot, &core,
                                              defaults);
    }
  }
  return -1;
}

// Hook and floors, twice each on copies of stream: the same results
// (expected from the hook's every call) and the same streams.
bool FloorsMatchHook(const hostsdk::Stream& stream, CGReportCore& core, int expected = 1) {
  std::vector<tolvik_bench::PfcRunner> runners;
  for (Runner runner : kRunners)
    runners.push_back([runner](hostsdk::Stream& s, CGReportCore& c) { return CallPfc(runner, s, c); });
  return tolvik_bench::SameChanges(stream, runners, core, expected);
}

// A copy of the shipped store in a directory of its own, whose times the cold
// case may change; removed at exit.
const std::string& ColdCacheDir() {
  static const tolvik_bench::TempDir dir("tolvik-cold-");
  static const bool copied = [] {
    fs::copy_file(tolvik_bench::ShippedStorePath(), dir.path() + "/" + tolvik::kDefPropFileName);
    return true;
  }();
  (void)copied;
  return dir.path();
}

using tolvik_bench::InterleavedTimes;
using Clock = InterleavedTimes::Clock;

InterleavedTimes RunnerTimes() { return InterleavedTimes({"hook_us", "floor_us", "objects_us", "least_us"}); }

void BM_Pfc(benchmark::State& state, const char* component, Mode mode) {
  Host();
  CGReportCore core(7);
  const hostsdk::Stream pristine = tolvik_bench::PfcStream(static_cast<size_t>(state.range(0)), component);
  if (!FloorsMatchHook(pristine, core)) return state.SkipWithError("a floor does not leave the hook's stream");
  std::vector<hostsdk::Stream> streams(std::size(kRunners), pristine);
  if (mode == Mode::kWarm) {
    for (size_t r = 0; r < streams.size(); ++r) CallPfc(kRunners[r], streams[r], core);
  }
  InterleavedTimes times = RunnerTimes();
  for (auto _ : state) {
    const bool called = times.Iterate(state, [&](size_t r, double& taken) {
      hostsdk::Stream& stream = streams[r];
      if (mode == Mode::kFresh) stream = pristine;
      const Clock::time_point started = Clock::now();
      const int result = CallPfc(kRunners[r], stream, core);
      taken = InterleavedTimes::Since(started);
      return result == 1;
    });
    if (!called) return state.SkipWithError("PFCUpdate gave 0: is the store built?");
  }
  times.Report(state, 1);
  state.counters["slots"] = static_cast<double>(state.range(0));
}

#define PFC_BENCH(label, component, mode)                                                               \
  BENCHMARK_CAPTURE(BM_Pfc, label, component, mode)->UseManualTime()->Unit(benchmark::kMicrosecond)

PFC_BENCH(WATER_warm, "WATER", Mode::kWarm)->Arg(0)->Arg(60);
PFC_BENCH(NITROGEN_warm, "NITROGEN", Mode::kWarm)->Arg(0)->Arg(60);
// Growth with the stream: every call clears half of it. At 10^5 slots a call
// takes tens of milliseconds, at 10^6 about half a second: hence the longer
// runs.
PFC_BENCH(WATER_fresh, "WATER", Mode::kFresh)->Arg(60)->Arg(1000)->Arg(10000)->MinTime(1.0);
PFC_BENCH(WATER_fresh, "WATER", Mode::kFresh)->Arg(100000)->Arg(1000000)->MinTime(3.0);

// The hook alone, reading the store afresh on every call.
void BM_PfcCold(benchmark::State& state, const char* component) {
  Host();
  CGReportCore core(7);
  hostsdk::Stream stream = tolvik_bench::PfcStream(static_cast<size_t>(state.range(0)), component);
  const std::string store = ColdCacheDir() + "/" + tolvik::kDefPropFileName;
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, ColdCacheDir().c_str());
  timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  for (auto _ : state) {
    state.PauseTiming();
    times[0].tv_nsec = times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ::utimensat(AT_FDCWD, store.c_str(), times, 0);
    state.ResumeTiming();
    if (CallPfc(Runner::kHook, stream, core) != 1) {
      state.SkipWithError("PFCUpdate gave 0: is the store built?");
      break;
    }
  }
  hostsdk::SetInstallDir(tolvik::kSystemCacheDirKey, tolvik_bench::ShippedCacheDir().c_str());
  state.counters["slots"] = static_cast<double>(state.range(0));
}
BENCHMARK_CAPTURE(BM_PfcCold, WATER, "WATER")->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PfcCold, NITROGEN, "NITROGEN")->Arg(0)->Arg(60)->Unit(benchmark::kMicrosecond);

// The hook's store calls alone, as a warm PFCUpdate makes them for WATER: the
// set opened under the user instance (the store file stated, the object
// found among those already read), its validity asked, and its ten values of
// the liquid case read with inheritance. What the hook pays that the floors,
// holding the sets in memory, do not.
void BM_PfcStoreCalls(benchmark::State& state) {
  Host();
  const std::string path = tolvik_bench::ShippedCacheDir() + tolvik::kDefPropPathSuffix;
  constexpr const char* kReads[] = {"VAPOR FRACTION",      "SOLID FRACTION",   "TEMPERATURE",
                                    "PRESSURE",            "LIQUID MASS DENSITY", "LIQUID MASS FLOW",
                                    "LIQUID CONDUCTIVITY", "LIQUID VISCOSITY", "LIQUID SPECIFIC HEAT CAPACITY",
                                    "SURFACE TENSION"};
  CzevSlot slot;
  for (auto _ : state) {
    const CzevSysGenericObject set(7, path.c_str(), "WATER - Default", 0, nullptr);
    if (!set.IsValid()) return state.SkipWithError("no WATER set: is the store built?");
    for (const char* name : kReads) {
      slot.Clear();
      benchmark::DoNotOptimize(set.GetValueWithInheritance(name, slot, nullptr));
    }
  }
}
BENCHMARK(BM_PfcStoreCalls)->Unit(benchmark::kMicrosecond);

// The mass-balance hooks on the 60-slot bench stream, as hooks_bench calls
// them: a phase flow alternates between two values, so every call rewrites
// the total; the total's check warns every time.
struct MassCase {
  Hook Module::*hook;
  const char* phase;  // the phase flow edited, or null for the total's check
};

int CallMass(const MassCase& c, Runner runner, hostsdk::Stream& s, CGReportCore& core) {
  switch (runner) {
    case Runner::kHook:
      return tolvik_bench::CallAsHost(Host().*c.hook, s, c.phase ? c.phase : "TOTAL MASS FLOW", &core);
    case Runner::kCalls:
      return c.phase ? tolvik_bench::FloorRecomputeTotal(&s.names, &s.values, &s.facets)
                     : tolvik_bench::FloorCheckTotal(&s.names, &s.values);
    case Runner::kObjects:
    case Runner::kLeast:
      return c.phase ? tolvik_bench::LeastWorkRecomputeTotal(TextsOf(runner), &s.names, &s.values, &s.facets)
                     : tolvik_bench::LeastWorkCheckTotal(TextsOf(runner), &s.names, &s.values);
  }
  return -1;
}

const char* const kFlows[2] = {"10\nlb/h", "11\nlb/h"};

// Hook and floors on copies of stream, the edited flow alternating: the
// same results and the same streams.
bool MassFloorsMatchHook(const MassCase& c, const hostsdk::Stream& stream, CGReportCore& core) {
  uint32_t index = 0;
  const bool edits = c.phase && stream.names.GetIndex(c.phase, index);
  std::vector<hostsdk::Stream> copies(std::size(kRunners), stream);
  for (int round = 0; round < 2; ++round) {
    int results[std::size(kRunners)];
    for (size_t r = 0; r < copies.size(); ++r) {
      if (edits) copies[r].values.SetAt(index, kFlows[round], 0);
      results[r] = CallMass(c, kRunners[r], copies[r], core);
    }
    for (size_t r = 1; r < copies.size(); ++r) {
      if (results[r] != results[0] || !tolvik_bench::SameStream(copies[0], copies[r])) return false;
    }
  }
  return true;
}

// Calls of a mass-balance hook timed together: a call takes about a
// microsecond, so one clock reading per call would weigh.
constexpr int kMassBatch = 100;

void BM_Mass(benchmark::State& state, MassCase c) {
  Host();
  CGReportCore core(7);
  const hostsdk::Stream pristine = tolvik_bench::MakeStream(60, "WATER");
  if (!MassFloorsMatchHook(c, pristine, core)) return state.SkipWithError("a floor does not leave the hook's stream");
  uint32_t index = 0;
  const bool edits = c.phase && pristine.names.GetIndex(c.phase, index);
  std::vector<hostsdk::Stream> streams(std::size(kRunners), pristine);
  InterleavedTimes times = RunnerTimes();
  for (auto _ : state) {
    times.Iterate(state, [&](size_t r, double& taken) {
      hostsdk::Stream& stream = streams[r];
      const Clock::time_point started = Clock::now();
      for (int n = 0; n < kMassBatch; ++n) {
        if (edits) stream.values.SetAt(index, kFlows[n & 1], 0);
        benchmark::DoNotOptimize(CallMass(c, kRunners[r], stream, core));
      }
      taken = InterleavedTimes::Since(started);
      return true;
    });
  }
  times.Report(state, kMassBatch);
}

#define MASS_BENCH(member, phase) \
  BENCHMARK_CAPTURE(BM_Mass, member, MassCase{&Module::member, phase})->UseManualTime()->Unit(benchmark::kMicrosecond)

MASS_BENCH(TotMassFlowUpdate, nullptr);
MASS_BENCH(LiqMassFlowUpdate, "LIQUID MASS FLOW");
MASS_BENCH(VapMassFlowUpdate, "VAPOR MASS FLOW");
MASS_BENCH(SolMassFlowUpdate, "SOLID MASS FLOW");

// The table: every case must leave the hook's stream in every floor.
void BM_FloorsMatchHooks(benchmark::State& state) {
  Host();
  CGReportCore core(7);
  std::vector<tolvik_bench::PfcRunner> runners;
  for (Runner runner : kRunners)
    runners.push_back([runner](hostsdk::Stream& s, CGReportCore& c) { return CallPfc(runner, s, c); });
  int cases = 0;
  std::string failed;
  for (auto _ : state) {
    failed = tolvik_bench::FirstPfcDifference(runners, {0, 60, 1000, 100000, 1000000},
                                              {"WATER", "NITROGEN", "SODIUM CHLORIDE"}, core, cases);
    for (size_t slots : {60, 1000, 100000, 1000000}) {
      const hostsdk::Stream stream = tolvik_bench::MakeStream(slots, "WATER");
      for (const MassCase& c : {MassCase{&Module::TotMassFlowUpdate, nullptr},
                                MassCase{&Module::LiqMassFlowUpdate, "LIQUID MASS FLOW"},
                                MassCase{&Module::VapMassFlowUpdate, "VAPOR MASS FLOW"},
                                MassCase{&Module::SolMassFlowUpdate, "SOLID MASS FLOW"}}) {
        ++cases;
        if (!MassFloorsMatchHook(c, stream, core) && failed.empty())
          failed = std::string(c.phase ? c.phase : "TOTAL MASS FLOW") + ", " + std::to_string(slots) + " slots";
      }
    }
  }
  state.counters["cases"] = cases;
  if (!failed.empty()) state.SkipWithError(("a floor does not leave the hook's stream: " + failed).c_str());
}
BENCHMARK(BM_FloorsMatchHooks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
