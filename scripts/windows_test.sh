#!/usr/bin/env bash
# Builds the Windows DLLs and programs with mingw-w64 and runs their tests
# under Wine, from the project's own files alone:
#   1. scripts/windows_deps.sh: Wine, the cross compilers, SQLite and
#      GoogleTest for Windows, into build-windows/deps;
#   2. from the default (Linux) build: the units pair table, which the
#      Windows units service converts by (target units_pairs), and
#      tolvik-host with Tolvik.so and the store, for the comparison;
#   3. the windows preset: configure, build (the store is built under Wine),
#      and ctest under Wine, in a Wine prefix of the build tree's own;
#   4. scripts/windows_compare.sh: one edit sequence through both builds,
#      compared step by step.
# Fails on any failing test, crash or difference. With CI set, warnings fail
# the build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"

scripts/bootstrap.sh
scripts/windows_deps.sh build-windows

cmake --preset default ${CI:+-DTOLVIK_WERROR=ON} >/dev/null
cmake --build --preset default -j "$jobs" --target units_pairs tolvik-host Tolvik defprop_store

cmake --preset windows ${CI:+-DTOLVIK_WERROR=ON} >/dev/null
cmake --build --preset windows -j "$jobs"
# One Wine server for all the tests and the comparison: a server that ends
# after its last program while the next one starts can fail that start. Its
# services are started first by a program of no output, so that they hold no
# test's output open while they last.
export WINEPREFIX="$PWD/build-windows/wine"
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p >/dev/null 2>&1
scripts/wine.sh "$WINEPREFIX" wineboot </dev/null >/dev/null 2>&1
status=0
ctest --preset windows -j "$jobs" || status=$?
scripts/windows_compare.sh || status=$?
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit "$status"
