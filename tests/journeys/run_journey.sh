#!/usr/bin/env bash
# Plays one journey file through the real game, as a player would across sessions.
# A journey is a driver script, cut into sessions by harness lines starting with '@':
#   @restart              the game quits and starts again on the same player's files
#   @backend ARGS...      an operator's decant-backend command on the embedded database;
#                         {id} stands for the player's device identifier
#   @seed N               this session and the later ones start with --seed N, so that
#                         the game's draws (wheel, prizes, titles) repeat from run to run
#   @levels ARGS...       the script lines that decant-levels ARGS prints join this
#                         session here, so pours follow the board the catalogue holds
# Usage: run_journey.sh DECANT DECANT_BACKEND DATA_DIR JOURNEY_FILE
set -euo pipefail
decant=$1 backend=$2 data=$3 journey=$4
rm -rf "$data"
mkdir -p "$data"
segment="$data/.segment"
: > "$segment"
session=1
seed_args=()

run_segment() {
  if [ -s "$segment" ]; then
    echo "-- session $session"
    "$decant" --headless --data-dir "$data" "${seed_args[@]}" --script "$segment" || {
      status=$?
      echo "journey $(basename "$journey"): session $session failed (status $status)" >&2
      exit "$status"
    }
  fi
  : > "$segment"
}

while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    @restart*)
      run_segment
      session=$((session + 1)) ;;
    @backend\ *)
      run_segment
      id=$(cat "$data/device-id" 2>/dev/null || true)
      read -r -a words <<< "${line#@backend }"
      args=()
      for w in "${words[@]}"; do args+=("${w//\{id\}/$id}"); done
      echo "-- operator: decant-backend ${args[*]}"
      "$backend" --db "sqlite:$data/backend.sqlite" "${args[@]}" ;;
    @levels\ *)
      read -r -a words <<< "${line#@levels }"
      "$(dirname "$decant")/decant-levels" "${words[@]}" >> "$segment" || {
        echo "journey $(basename "$journey"): decant-levels ${words[*]} failed" >&2
        exit 1
      } ;;
    @seed\ *)
      seed_args=(--seed "${line#@seed }") ;;
    @*)
      echo "journey $(basename "$journey"): unknown harness line: $line" >&2
      exit 2 ;;
    *)
      printf '%s\n' "$line" >> "$segment" ;;
  esac
done < "$journey"
run_segment
echo "journey $(basename "$journey"): passed"
