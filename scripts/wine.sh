#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of the build tree's own:
#   scripts/wine.sh PREFIX PROGRAM [ARGS...]
# The prefix is made on first use, with Wine's crash debugger turned off, so
# that a crashing program ends with its exception code instead of waiting for
# a debugger; Wine's .NET and HTML engines stay off (nothing to install).
# The program's exit code is this script's.
set -euo pipefail
prefix=$1
shift
wine=/usr/lib/wine/wine64
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.tolvik-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.tolvik-ready" ]; then
      "$wine" wineboot -i >/dev/null 2>&1
      # No crash debugger: winedbg disabled, and no question asked.
      "$wine" reg add 'HKCU\Software\Wine\DllOverrides' /v winedbg.exe /t REG_SZ /d '' /f >/dev/null 2>&1
      "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
      touch "$prefix/.tolvik-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine" "$@"
