#!/usr/bin/env bash
# Builds everything and runs the main job: the stand-in host's guided
# walkthrough on the shipped sample stream and default property store.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
exec build/driver/tolvik-host demo "$@"
