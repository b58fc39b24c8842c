#!/usr/bin/env bash
# Builds and runs the whole test suite. With a preset name (asan, tsan) it
# builds and runs that configuration instead of the default one.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp ${LSAN_OPTIONS:-}"
scripts/bootstrap.sh
# CI holds the build to no warnings at all.
cmake --preset "$preset" ${CI:+-DTOLVIK_WERROR=ON} >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset"
