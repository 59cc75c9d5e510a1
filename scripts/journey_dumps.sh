#!/usr/bin/env bash
# Plays every journey with a full dump after each of its commands and keeps what the
# driver printed, one file a journey, so that two builds of the game (before and
# after a change that should move no behaviour) can be compared with diff -r.
# Usage: journey_dumps.sh BUILD_DIR OUT_DIR [JOURNEY...]
#   BUILD_DIR  a build tree with bin/decant and bin/decant-backend
#   OUT_DIR    where <journey>.out files go (made if missing)
# Without JOURNEY files, every tests/journeys/*.journey of this checkout is played.
# What still differs between two runs of one build: the random identifiers (device,
# advertising, grant keys), wall-clock stamps, and whether the embedded backend's
# first login reply has arrived by frame 0 (it comes from a worker thread).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
out=$2
shift 2
mkdir -p "$out"
out=$(cd "$out" && pwd)
journeys=("$@")
[ ${#journeys[@]} -gt 0 ] || journeys=("$root"/tests/journeys/*.journey)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for journey in "${journeys[@]}"; do
  name=$(basename "$journey" .journey)
  # A dump after every driver command; harness lines, comments and blank lines stay.
  # A journey that leaves the game's draws to chance gets seed 1, so that two runs
  # draw the same titles and prizes.
  { grep -q '^@seed ' "$journey" || echo "@seed 1"
    awk '{ print } /^[[:space:]]*$/ || /^[[:space:]]*#/ || /^@/ { next } { print "dump" }' \
      "$journey"; } > "$work/$name.journey"
  if ! "$root/tests/journeys/run_journey.sh" "$build/bin/decant" "$build/bin/decant-backend" \
      "$work/$name-data" "$work/$name.journey" > "$out/$name.out" 2>&1; then
    echo "$name: failed (see $out/$name.out)" >&2
    status=1
  fi
done
exit $status
