#!/usr/bin/env bash
# The link code's QR code as the game draws it, read back by a barcode scanner (zbarimg)
# from a screenshot at a phone's, a tablet's and a landscape screen's size: it must
# carry the game's address with the very code shown above it.
# Usage: scan_link_qr.sh DECANT DECANT_BACKEND WORK_DIR
set -euo pipefail
decant=$1 backend=$2 work=$3
if ! command -v zbarimg > /dev/null; then
  echo "SKIP: zbarimg is missing (apt-get install zbar-tools)"; exit 77
fi
rm -rf "$work"
mkdir -p "$work"
"$backend" --db "sqlite:$work/server.sqlite" --listen 127.0.0.1:0 --metrics-listen off \
  > "$work/server.out" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q 'serving on' "$work/server.out" && break
  sleep 0.1
done
url="http://127.0.0.1:$(sed -n 's/.*serving on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.out")"
status=0
for size in 1080x1920 1536x2048 1920x1080; do
  shot="$work/link-$size.png"
  out=$(printf '%s\n' "pref GDPR 1" "wait 2" "tap Canvas/BottomBar/ProfileButton" "wait 1.5" \
          "tap Canvas/Profile/Box/OtherDevice" "wait 1" "screenshot $shot" \
          "dump Canvas/Link/Box/Show/Code" |
        "$decant" --headless --size "$size" --data-dir "$work/player" --backend "$url" --script -)
  code=$(printf '%s\n' "$out" | grep '^{' | tail -n 1 |
         python3 -c 'import json, sys; print(json.load(sys.stdin)["objects"][0]["text"])')
  read_back=$(zbarimg -q --raw "$shot" 2> /dev/null || true)
  wanted="$url/?link=${code//-/}"
  if [ "$read_back" = "$wanted" ]; then
    echo "ok: $size: the QR code reads $read_back"
  else
    echo "FAIL: $size: the QR code reads '$read_back', not '$wanted'"
    status=1
  fi
done
exit $status
