#!/usr/bin/env bash
# Configures and builds Decant into build/ (or $DECANT_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DECANT_BUILD_DIR:-$root/build}
jobs=${DECANT_JOBS:-$(nproc)}
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$jobs"
