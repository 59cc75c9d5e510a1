#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it on the embedded backend.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DECANT_BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
exec "$build/bin/decant" "$@"
