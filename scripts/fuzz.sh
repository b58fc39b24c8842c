#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on a copy of
# its committed seed corpus, so that the corpus in the tree does not grow.
# Fails when a target crashes, leaks, times out or runs out of memory; the
# input that did it is kept under build-fuzz/fuzz-artifacts/<target>/.
#
#   scripts/fuzz.sh                 every target, FUZZ_SECONDS (60) each
#   scripts/fuzz.sh module_fuzzer   the named targets only
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp ${LSAN_OPTIONS:-}"

cmake --preset fuzz ${CI:+-DTOLVIK_WERROR=ON} >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  binary="build-fuzz/fuzz/$target"
  artifacts="build-fuzz/fuzz-artifacts/$target"
  mkdir -p "$artifacts" "$work/$target"
  cp -r "fuzz/corpus/$target/." "$work/$target/"
  echo "== $target (${seconds}s)"
  if "$binary" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$work/$target" >"$work/$target.log" 2>&1; then
    grep -E '^#[0-9]+.*DONE' "$work/$target.log" | tail -1 || true
  else
    tail -n 60 "$work/$target.log"
    echo "!! $target failed; inputs kept in $artifacts/"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
echo "all fuzz targets ran clean"
