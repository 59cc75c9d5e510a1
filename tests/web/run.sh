#!/usr/bin/env bash
# CTest's web test: builds the web game, then plays it on an emulated phone
# (phone_test.js), on six phone and tablet shapes (layout_test.js), and measures
# its first load and plays it offline (load_test.js), looks for seams in its sliced
# pictures at four pixel ratios (crisp_test.js), and measures what it costs a phone
# while still and while pouring, with Lighthouse's mobile audit (speed_test.js), and
# links the page and the desktop game to one account with codes (link_test.js).
#   run.sh BACKEND_BIN LEVELS_BIN WORK_DIR
# Exit 77 (skipped) only when emscripten or chromium is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
backend=$1 levels=$2 work=$3
if ! command -v emcmake >/dev/null 2>&1; then
  echo "SKIP: emscripten is not installed (apt-get install emscripten)"; exit 77
fi
if ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
  echo "SKIP: chromium is not installed (apt-get install chromium)"; exit 77
fi
mkdir -p "$work"
site=$("$root/app/web/build_site.sh" "$work/build" | tail -n 1)
# playwright-core from npm, without the browser download it would offer.
if [ ! -d "$work/node/node_modules/playwright-core" ] ||
   [ "$here/package.json" -nt "$work/node/node_modules/playwright-core" ]; then
  mkdir -p "$work/node"
  cp "$here/package.json" "$work/node/"
  [ -f "$here/package-lock.json" ] && cp "$here/package-lock.json" "$work/node/"
  (cd "$work/node" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund --silent)
fi
export NODE_PATH="$work/node/node_modules"
# Both tests run; either failing fails the run, a skip skips it.
status=0
for test in phone_test.js layout_test.js load_test.js crisp_test.js speed_test.js link_test.js; do
  echo "== $test"
  code=0
  started=$(date +%s)
  node "$here/$test" --site "$site" --backend "$backend" --levels "$levels" \
    ${DECANT_WEB_DOCS:+--docs "$DECANT_WEB_DOCS"} || code=$?
  echo "figure: $test took $(( $(date +%s) - started )) s"
  [ "$code" -eq 77 ] && exit 77
  [ "$code" -ne 0 ] && status=1
done
exit $status
