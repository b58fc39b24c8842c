// The times of several runners that one benchmark compares (a hook and its
// floors), summed over its iterations. Every iteration times each runner in
// turn, in an order that rotates, so that the load of a shared machine falls
// on all alike and their ratios hold within the one benchmark; the
// benchmark's own (manual) time is all of them together. For one benchmark
// thread.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvik_bench {

class InterleavedTimes {
 public:
  using Clock = std::chrono::steady_clock;

  // One counter per runner, in the runners' order ("hook_us", ...).
  explicit InterleavedTimes(std::vector<std::string> counters)
      : counters_(std::move(counters)), seconds_(counters_.size(), 0.0) {}

  // Runs call(runner, seconds) for every runner in this iteration's order;
  // each call times its own work into seconds and answers false on a
  // failure, which ends the iteration with false.
  template <class Call>
  bool Iterate(benchmark::State& state, Call call) {
    double total = 0;
    for (size_t k = 0; k < seconds_.size(); ++k) {
      const size_t runner = (k + static_cast<size_t>(iteration_)) % seconds_.size();
      double taken = 0;
      if (!call(runner, taken)) return false;
      seconds_[runner] += taken;
      total += taken;
    }
    ++iteration_;
    state.SetIterationTime(total);
    return true;
  }

  static double Since(Clock::time_point started) {
    return std::chrono::duration<double>(Clock::now() - started).count();
  }

  // Each runner's counter: microseconds per call.
  void Report(benchmark::State& state, double callsPerIteration) const {
    for (size_t r = 0; r < seconds_.size(); ++r) {
      state.counters[counters_[r]] =
          iteration_ ? seconds_[r] * 1e6 / (static_cast<double>(iteration_) * callsPerIteration) : 0.0;
    }
  }

 private:
  std::vector<std::string> counters_;
  std::vector<double> seconds_;
  int64_t iteration_ = 0;
};

}  // namespace tolvik_bench
