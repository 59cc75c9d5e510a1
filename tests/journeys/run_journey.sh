#!/usr/bin/env bash
# Plays one journey file through the real game, as a player would across sessions.
# A journey is a driver script, cut into sessions by harness lines starting with '@':
#   @restart              the game quits and starts again on the same player's files
#   @backend ARGS...      an operator's decant-backend command on the embedded database;
#                         {id} stands for the player's device identifier
#   @seed N               this session and the later ones start with --seed N, so that
#                         the game's draws (wheel, prizes, titles) repeat from run to run
#   @damage FILE          the player's FILE (in the data folder) is overwritten with
#                         garbage, as a broken disk or a half-restored backup leaves it
#   @levels ARGS...       the script lines that decant-levels ARGS prints join this
#                         session here, so pours follow the board the catalogue holds
#   @server               from here on the game plays against a decant-backend server of
#                         its own (database DATA_DIR/server.sqlite) through the driver's
#                         lossy proxy (--proxy), which the script's proxy commands steer;
#                         @backend lines then act on the server's database
#   @balance CODE N       the backend holds N of currency CODE for the player
#   @env NAME=VALUE       this session and the later ones run with that environment
#                         variable (a device locale: LANG=ja_JP.UTF-8); every session
#                         otherwise runs in a locale that names no language, so a journey
#                         plays the same on any machine
#   @device NAME          from here on the sessions are another device's, with a data
#                         folder of its own (DATA_DIR/devices/NAME; "main" is the first
#                         device's, DATA_DIR), against the same backend server
#   @keep NAME PATH       the session ends with the text of the object at PATH kept, and
#                         {NAME} in later lines stands for it (a code shown on a screen)
#   @type PREFIX TEXT     a tap on PREFIX followed by each letter or digit of TEXT (a code
#                         typed on the screen's keys), two frames apart
# A session whose script has a `kill` line must end killed (status 137), as a game the
# system kills does; the next session starts on the files exactly as it left them.
# Usage: run_journey.sh DECANT DECANT_BACKEND DATA_DIR JOURNEY_FILE
set -euo pipefail
decant=$1 backend=$2 data=$3 journey=$4
root=$data
rm -rf "$data"
mkdir -p "$data"
segment="$root/.segment"
output="$root/.session-output"
declare -A kept=()
: > "$segment"
session=1
seed_args=()
env_args=(LC_ALL= LC_MESSAGES= LANG=C.UTF-8)
server_args=()
database="$data/backend.sqlite"
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT

run_segment() {
  if grep -qv '^[[:space:]]*\(#.*\)\{0,1\}$' "$segment"; then
    echo "-- session $session"
    wanted=0
    if grep -q '^[[:space:]]*kill[[:space:]]*$' "$segment"; then wanted=137; fi
    status=0
    env "${env_args[@]}" "$decant" --headless --data-dir "$data" "${seed_args[@]}" "${server_args[@]}" \
      --script "$segment" > "$output" || status=$?
    cat "$output"
    if [ "$status" != "$wanted" ]; then
      echo "journey $(basename "$journey"): session $session ended with status $status, not $wanted" >&2
      exit $((status == 0 ? 1 : status))
    fi
  fi
  : > "$segment"
}

while IFS= read -r line || [ -n "$line" ]; do
  for name in "${!kept[@]}"; do line=${line//\{$name\}/${kept[$name]}}; done
  case "$line" in
    @restart*)
      run_segment
      session=$((session + 1)) ;;
    @damage\ *)
      run_segment
      echo "-- damaged: ${line#@damage }"
      printf '{"format": "decant-prefer\0\0garbage' > "$data/${line#@damage }" ;;
    @backend\ *)
      run_segment
      id=$(cat "$data/device-id" 2>/dev/null || true)
      read -r -a words <<< "${line#@backend }"
      args=()
      for w in "${words[@]}"; do args+=("${w//\{id\}/$id}"); done
      echo "-- operator: decant-backend ${args[*]}"
      "$backend" --db "sqlite:$database" "${args[@]}" ;;
    @server)
      run_segment
      database="$data/server.sqlite"
      "$backend" --db "sqlite:$database" --listen 127.0.0.1:0 --metrics-listen off \
        > "$data/server.out" 2>&1 &
      server_pid=$!
      for _ in $(seq 1 100); do
        grep -q 'serving on' "$data/server.out" && break
        sleep 0.1
      done
      port=$(sed -n 's/.*serving on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$data/server.out")
      if [ -z "$port" ]; then
        echo "journey $(basename "$journey"): the server did not start:" >&2
        cat "$data/server.out" >&2
        exit 1
      fi
      echo "-- server on port $port"
      server_args=(--backend "http://127.0.0.1:$port" --proxy) ;;
    @balance\ *)
      run_segment
      read -r code wanted_balance <<< "${line#@balance }"
      id=$(cat "$data/device-id")
      found=$("$backend" --db "sqlite:$database" player show "$id" |
              sed -n "s/^ *\"$code\": \([0-9-]*\),\{0,1\}$/\1/p")
      echo "-- backend: $code $found"
      if [ "$found" != "$wanted_balance" ]; then
        echo "journey $(basename "$journey"): the backend holds '$found' $code, not $wanted_balance" >&2
        exit 1
      fi ;;
    @levels\ *)
      read -r -a words <<< "${line#@levels }"
      "$(dirname "$decant")/decant-levels" "${words[@]}" >> "$segment" || {
        echo "journey $(basename "$journey"): decant-levels ${words[*]} failed" >&2
        exit 1
      } ;;
    @env\ *)
      env_args+=("${line#@env }") ;;
    @device\ *)
      run_segment
      name=${line#@device }
      if [ "$name" = main ]; then data=$root; else data="$root/devices/$name"; fi
      mkdir -p "$data"
      echo "-- device $name" ;;
    @keep\ *)
      read -r name path <<< "${line#@keep }"
      echo "dump $path" >> "$segment"
      run_segment
      kept[$name]=$(grep '^{' "$output" | tail -n 1 |
                    python3 -c 'import json, sys; print(json.load(sys.stdin)["objects"][0]["text"])') || {
        echo "journey $(basename "$journey"): @keep $name found no dump with a text" >&2
        exit 1
      }
      echo "-- kept $name: ${kept[$name]}" ;;
    @type\ *)
      read -r prefix text <<< "${line#@type }"
      for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case "$c" in [A-Za-z0-9]) printf 'tap %s%s\nframes 2\n' "$prefix" "$c" >> "$segment" ;; esac
      done ;;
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
