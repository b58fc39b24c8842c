// units_adjust on a warm cache against udunits2's own parse-and-convert of the
// same pair, an open/close pair around one conversion as the module makes it
// when the service was closed, and what a process's first conversion that
// needs a unit system costs with the reduced database and with the full one.
#include <benchmark/benchmark.h>

#include <udunits2.h>

#include <cmath>
#include <string>
#include <unordered_map>

#include "host/units.h"
#include "units/units_system.h"

namespace {

struct Pair {
  const char* from;
  const char* to;
};
// Pairs that stock udunits2 reads, so both sides convert the same texts.
constexpr Pair kPairs[] = {{"lb/h", "kg/s"}, {"degF", "degC"}, {"kJ/(kg*K)", "Btu/(lb*degF)"}, {"psi", "kPa"}};

void BM_UnitsAdjustWarm(benchmark::State& state) {
  const Pair& pair = kPairs[state.range(0)];
  state.SetLabel(std::string(pair.from) + " -> " + pair.to);
  double value = 100.0, converted = 0.0;
  char text[128];
  if (units_adjust(pair.from, pair.to, &value, &converted, text, "", "b") != 1) {
    state.SkipWithError(text);
    return;
  }
  for (auto _ : state) {
    units_adjust(pair.from, pair.to, &value, &converted, text, "", "b");
    benchmark::DoNotOptimize(converted);
  }
}
BENCHMARK(BM_UnitsAdjustWarm)->DenseRange(0, 3);

ut_system* RawSystem() {
  static ut_system* system = [] {
    ut_set_error_message_handler(ut_ignore);
    return ut_read_xml(nullptr);
  }();
  return system;
}

// The benchmark's pair, named in its label, and udunits2's own unit system
// (null, the benchmark skipped, when there is no unit database).
ut_system* RawSystemFor(benchmark::State& state, const Pair** pair) {
  *pair = &kPairs[state.range(0)];
  state.SetLabel(std::string((*pair)->from) + " -> " + (*pair)->to);
  ut_system* system = RawSystem();
  if (system == nullptr) state.SkipWithError("no unit database");
  return system;
}

// The floor of a warm conversion: the pair's key assembled from the two texts
// into a reused buffer, a lookup in a map of converters made beforehand, and
// cv_convert_double. No rounding, no checks of the texts, no trace.
void BM_CachedConverterFloor(benchmark::State& state) {
  const Pair* pair = nullptr;
  ut_system* system = RawSystemFor(state, &pair);
  if (system == nullptr) return;
  std::unordered_map<std::string, cv_converter*> converters;
  for (const Pair& p : kPairs) {
    ut_unit* from = ut_parse(system, p.from, UT_ASCII);
    ut_unit* to = ut_parse(system, p.to, UT_ASCII);
    converters[std::string(p.from) + '\0' + p.to] = ut_get_converter(from, to);
    ut_free(to);
    ut_free(from);
  }
  std::string key;
  const char* volatile from_text = pair->from;  // read afresh each time, as a caller's texts are
  const char* volatile to_text = pair->to;
  double value = 100.0, converted = 0.0;
  // The floor converts as the service does, but for the service's rounding
  // to 12 significant digits.
  double adjusted = 0.0;
  units_adjust(pair->from, pair->to, &value, &adjusted, nullptr, "", "b");
  converted = cv_convert_double(converters[std::string(pair->from) + '\0' + pair->to], value);
  if (!(std::fabs(converted - adjusted) <= 1e-11 * std::fabs(adjusted))) {
    state.SkipWithError("the floor converts otherwise than units_adjust");
  }
  for (auto _ : state) {
    key.assign(from_text);
    key.push_back('\0');
    key.append(to_text);
    auto found = converters.find(key);
    converted = cv_convert_double(found->second, value);
    benchmark::DoNotOptimize(converted);
  }
  for (auto& [key_text, converter] : converters) cv_free(converter);
}
BENCHMARK(BM_CachedConverterFloor)->DenseRange(0, 3);

void BM_Udunits2ParseAndConvert(benchmark::State& state) {
  const Pair* found = nullptr;
  ut_system* system = RawSystemFor(state, &found);
  if (system == nullptr) return;
  const Pair& pair = *found;
  double converted = 0.0;
  for (auto _ : state) {
    ut_unit* from = ut_parse(system, pair.from, UT_ASCII);
    ut_unit* to = ut_parse(system, pair.to, UT_ASCII);
    cv_converter* converter = ut_get_converter(from, to);
    converted = cv_convert_double(converter, 100.0);
    benchmark::DoNotOptimize(converted);
    cv_free(converter);
    ut_free(to);
    ut_free(from);
  }
}
BENCHMARK(BM_Udunits2ParseAndConvert)->DenseRange(0, 3);

// What the module does for one property when the service was closed.
void BM_OpenAdjustClose(benchmark::State& state) {
  double value = 212.0, converted = 0.0;
  char text[128];
  units_close();
  for (auto _ : state) {
    const int was_open = units_is_open();
    if (!was_open) units_open();
    units_adjust("F", "C", &value, &converted, text, "", "b");
    if (!was_open) units_close();
    benchmark::DoNotOptimize(converted);
  }
}
BENCHMARK(BM_OpenAdjustClose);

// The first load of the unit database, for scale; runs in a fresh udunits2
// system each time (not the service's, which loads once per process).
void BM_LoadDatabase(benchmark::State& state) {
  ut_set_error_message_handler(ut_ignore);
  for (auto _ : state) {
    ut_system* system = ut_read_xml(nullptr);
    benchmark::DoNotOptimize(system);
    ut_free_system(system);
  }
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

// A process's first conversion that needs a unit system, as the units
// service makes it: the database read with the process spellings mapped, one
// pair parsed (K -> F, NITROGEN's temperature into the sample stream), the
// value converted; then all freed. /0 reads the host's reduced database, /1
// udunits2's full one.
void BM_FirstConversion(benchmark::State& state) {
  const bool reduced = state.range(0) == 0;
  state.SetLabel(reduced ? "reduced database" : "full database");
  for (auto _ : state) {
    std::string reason;
    std::unique_ptr<hostsdk::UnitSystem> system =
        hostsdk::UnitSystem::Load(reduced ? TOLVIK_REDUCED_UNITS_XML : nullptr, &reason);
    cv_converter* converter = nullptr;
    if (system == nullptr || system->MakeConverter("K", "F", &converter, &reason) !=
                                 hostsdk::UnitSystem::Outcome::kConverter) {
      state.SkipWithError(reason.c_str());
      return;
    }
    benchmark::DoNotOptimize(cv_convert_double(converter, 300.0));
    cv_free(converter);
  }
}
BENCHMARK(BM_FirstConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
