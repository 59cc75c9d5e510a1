#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DECANT_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
cd "$build"
ctest -j "${DECANT_JOBS:-$(nproc)}" --output-on-failure --timeout 600
