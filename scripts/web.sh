#!/usr/bin/env bash
# Builds the web game and serves it with decant-backend on one address, beside the
# backend API, so a browser (or a phone on the same network) can play.
#   scripts/web.sh                          # http://127.0.0.1:8080/
#   scripts/web.sh --listen 0.0.0.0:8080    # reachable from the local network
# Other options go to decant-backend (--db URL, --start CN=100, ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
listen=127.0.0.1:8080
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --listen) listen=${2:?--listen needs HOST:PORT}; shift 2 ;;
    --help|-h)
      sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
      exit 0 ;;
    *) args+=("$1"); shift ;;
  esac
done
"$root/scripts/deps.sh"
build=${DECANT_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${DECANT_JOBS:-$(nproc)}" --target decant-backend
site=$("$root/app/web/build_site.sh" "${DECANT_WEB_BUILD_DIR:-$root/build-web}" | tail -n 1)
host=${listen%:*}
port=${listen##*:}
echo "decant: serving the web game at http://$([ "$host" = 0.0.0.0 ] && hostname -I | awk '{print $1}' || echo "$host"):$port/"
if [ "$host" = 0.0.0.0 ]; then
  echo "decant: listening on every interface; anyone on this network can reach it"
  echo "decant: over plain HTTP a phone plays online only; offline play needs HTTPS in front"
fi
db=${DECANT_BACKEND_DB:-sqlite:$build/web-players.sqlite}
exec "$build/bin/decant-backend" --db "$db" --listen "$listen" --web "$site" "${args[@]}"
