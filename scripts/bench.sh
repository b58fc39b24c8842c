#!/usr/bin/env bash
# Builds and runs the benchmark binaries, writes their JSON output to
# <build dir>/bench/*.json and prints the goal ratios (bench/ratios.py).
#
#   scripts/bench.sh [benchmark options...]
#
# BUILD_DIR (default: build, the default preset) is configured as a release
# build with debug info when it has not been configured yet. Options are
# passed to every binary, e.g. --benchmark_repetitions=3. The exit status is
# that of ratios.py: 1 when a goal is missed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
binaries=(units_bench hooks_bench pfc_floor_bench hook_floor_bench stream_file_bench serve_bench store_bench stream_edit_bench)
# Whole-process runs (bench/process_bench.py) need the host and these.
process_targets=(tolvik-host bench_make_store bench_make_stream bench_set_floor bench_set_floor_factors bench_components_floor)
"$root/scripts/bootstrap.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVIK_BENCH=ON
fi
cmake --build "$build" -j"$(nproc)" --target "${binaries[@]}" "${process_targets[@]}"

out="$build/bench"
mkdir -p "$out"
json=()
# Ratios between benchmarks of one binary come from repetitions run in a
# random interleaved order, and their medians, where the binary is short.
declare -A interleaved=([units_bench]=1 [store_bench]=1 [stream_file_bench]=1)
for b in "${binaries[@]}"; do
  echo "== $b" >&2
  extra=()
  if [ -n "${interleaved[$b]:-}" ]; then
    extra=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true)
  fi
  "$out/$b" --benchmark_out="$out/$b.json" --benchmark_out_format=json "${extra[@]}" "$@"
  json+=("$out/$b.json")
done
echo "== process_bench" >&2
rm -f "$out/process_bench.json"
python3 "$root/bench/process_bench.py" "$build" "$out/process_bench.json" || echo "process_bench failed" >&2
if [ -f "$out/process_bench.json" ]; then json+=("$out/process_bench.json"); fi

echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
python3 "$root/bench/ratios.py" "${json[@]}"
