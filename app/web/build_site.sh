#!/usr/bin/env bash
# Builds the web game into BUILD_DIR/site (default build-web/site) with emscripten.
# Exit 77 when emscripten is not installed, so a test that needs it can skip.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-web}
if ! command -v emcmake >/dev/null 2>&1; then
  echo "decant: emscripten is not installed (apt-get install emscripten)" >&2
  exit 77
fi
# Debian's emscripten runs its optimiser on Debian's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs:/usr/lib/nodejs}
if [ ! -f "$build/build.ninja" ]; then
  emcmake cmake -S "$root/app/web" -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j "${DECANT_JOBS:-$(nproc)}"
echo "$build/site"
