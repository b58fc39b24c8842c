#!/usr/bin/env bash
# Rewrites the golden stream files of tests/data/pfc_golden_test.cc from the
# current build: the sections of the named components, or all of them.
#
#   scripts/pfc_goldens.sh [COMPONENT ...]     e.g. scripts/pfc_goldens.sh AMMONIA "ACETIC ACID"
#
# BUILD_DIR (default: build, the default preset) must be configured. Review
# the change with git diff tests/data/pfc_goldens before committing it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake --build "$build" -j 8 --target pfc_golden_test
names="*"
if [ $# -gt 0 ]; then
  names="$(IFS=';'; echo "$*")"
fi
TOLVIK_WRITE_PFC_GOLDENS="$names" "$build/tests/data/pfc_golden_test"
