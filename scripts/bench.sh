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
binaries=(units_bench hooks_bench pfc_floor_bench hook_floor_bench stream_file_bench serve_bench stream_edit_bench)
"$root/scripts/bootstrap.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVIK_BENCH=ON
fi
cmake --build "$build" -j"$(nproc)" --target "${binaries[@]}"

out="$build/bench"
mkdir -p "$out"
json=()
for b in "${binaries[@]}"; do
  echo "== $b" >&2
  "$out/$b" --benchmark_out="$out/$b.json" --benchmark_out_format=json "$@"
  json+=("$out/$b.json")
done

echo
echo "Machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
python3 "$root/bench/ratios.py" "${json[@]}"
