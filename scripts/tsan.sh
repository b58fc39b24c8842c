#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration (clang) and runs the whole test
# suite under it; the concurrency test drives every hook from eight threads.
# A reported race fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cmake --preset tsan ${CI:+-DTOLVIK_WERROR=ON} >/dev/null
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan "$@"
