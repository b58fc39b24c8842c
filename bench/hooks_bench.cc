// Each of the nine hooks, called through the loaded module as the host calls
// it (its host calls recorded for the host's notes), on streams of 60 to
// 100,000 slots. Every iteration does the same work:
//   - DescriptUpdate, TempUpdate, PresUpdate: nothing to reset.
//   - BaseStreamUpdate: after the first call the value carries its "$" and
//     is stored again as it stands.
//   - TotMassFlowUpdate: the stream stays out of balance, so every call warns.
//   - the phase-flow hooks: the hook's own phase flow alternates between two
//     values (one host write), so every call rewrites the total.
//   - PFCUpdate/fresh: the half-defaulted stream is copied back with the timer
//     paused, so every call clears half the stream and refills it.
//   - PFCUpdate/steady: the component alternates between two liquids (one
//     host write), so every call walks the whole stream, clears what the last
//     call filled and fills it again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_stream.h"
#include "host/report_core.h"

namespace {

using tolvik_bench::Host;
using tolvik_bench::MakeStream;
using tolvik_test::Hook;
using tolvik_test::Module;

enum class Kind { kTrivial, kBaseStream, kTotal, kPhaseFlow, kPfcFresh, kPfcSteady };

struct HookCase {
  Hook Module::*hook;
  Kind kind;
  const char* slotName;  // the changed slot the host passes
};

// Writes text into the slot at index, keeping its tag, as the host does
// when the user edits it.
void Edit(hostsdk::Stream& stream, uint32_t index, const char* text) {
  uint64_t tag = 0;
  stream.values.GetTextAt(index, &tag);
  stream.values.SetAt(index, text, tag);
}

uint32_t IndexOf(const hostsdk::Stream& stream, const char* name) {
  uint32_t index = 0;
  stream.names.GetIndex(name, index);
  return index;
}

// Edits the slot called name to each of the two texts in turn and calls the
// hook after each edit; the hook must answer 1 every time.
template <typename Call>
void Alternate(benchmark::State& state, hostsdk::Stream& stream, const char* name, const char* const (&texts)[2],
               const Call& call, const char* failure) {
  const uint32_t index = IndexOf(stream, name);
  int n = 0;
  for (auto _ : state) {
    Edit(stream, index, texts[++n & 1]);
    if (call() != 1) {
      state.SkipWithError(failure);
      break;
    }
  }
}

void BM_Hook(benchmark::State& state, HookCase c) {
  const Module& module = Host();
  const Hook hook = module.*c.hook;
  CGReportCore core(7);
  const hostsdk::Stream pristine = MakeStream(static_cast<size_t>(state.range(0)), "WATER");
  hostsdk::Stream stream = pristine;
  const auto call = [&] { return tolvik_bench::CallAsHost(hook, stream, c.slotName, &core); };

  switch (c.kind) {
    case Kind::kTrivial:
    case Kind::kTotal:
      for (auto _ : state) benchmark::DoNotOptimize(call());
      break;
    case Kind::kBaseStream:
      if (call() != 1) return state.SkipWithError("BaseStreamUpdate did not store the value");
      for (auto _ : state) benchmark::DoNotOptimize(call());
      break;
    case Kind::kPhaseFlow:
      Alternate(state, stream, c.slotName, {"10\nlb/h", "11\nlb/h"}, call, "the total was not rewritten");
      break;
    case Kind::kPfcFresh:
      for (auto _ : state) {
        state.PauseTiming();
        stream = pristine;
        state.ResumeTiming();
        if (call() != 1) {
          state.SkipWithError("PFCUpdate gave 0: is the store built?");
          break;
        }
      }
      break;
    case Kind::kPfcSteady:
      Alternate(state, stream, c.slotName, {"WATER", "ETHANOL"}, call, "PFCUpdate gave 0: is the store built?");
      break;
  }
  state.counters["slots"] = static_cast<double>(state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n : {60, 1000, 10000, 100000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond);
}

// PFCUpdate at 10^5 slots takes tens of milliseconds: a longer run gives it
// enough iterations for a steady figure.
void PfcSizes(benchmark::internal::Benchmark* b) {
  Sizes(b);
  b->MinTime(1.0);
}

#define HOOK_BENCH(label, member, kind, slot, sizes) \
  BENCHMARK_CAPTURE(BM_Hook, label, HookCase{&Module::member, kind, slot})->Apply(sizes)

HOOK_BENCH(BaseStreamUpdate, BaseStreamUpdate, Kind::kBaseStream, "BASE STREAM", Sizes);
HOOK_BENCH(DescriptUpdate, DescriptUpdate, Kind::kTrivial, "DESCRIPTION", Sizes);
HOOK_BENCH(PFCUpdate/fresh, PFCUpdate, Kind::kPfcFresh, "PRIMARY FLUID COMPONENT", PfcSizes);
HOOK_BENCH(PFCUpdate/steady, PFCUpdate, Kind::kPfcSteady, "PRIMARY FLUID COMPONENT", PfcSizes);
HOOK_BENCH(TempUpdate, TempUpdate, Kind::kTrivial, "TEMPERATURE", Sizes);
HOOK_BENCH(PresUpdate, PresUpdate, Kind::kTrivial, "PRESSURE", Sizes);
HOOK_BENCH(TotMassFlowUpdate, TotMassFlowUpdate, Kind::kTotal, "TOTAL MASS FLOW", Sizes);
HOOK_BENCH(LiqMassFlowUpdate, LiqMassFlowUpdate, Kind::kPhaseFlow, "LIQUID MASS FLOW", Sizes);
HOOK_BENCH(VapMassFlowUpdate, VapMassFlowUpdate, Kind::kPhaseFlow, "VAPOR MASS FLOW", Sizes);
HOOK_BENCH(SolMassFlowUpdate, SolMassFlowUpdate, Kind::kPhaseFlow, "SOLID MASS FLOW", Sizes);

}  // namespace

BENCHMARK_MAIN();
