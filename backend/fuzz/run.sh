#!/usr/bin/env bash
# Builds the backend's fuzz targets with clang in BUILD_DIR and runs each for
# SECONDS. Exit 77 (skipped) when clang or its libFuzzer runtime is missing.
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR SECONDS}
seconds=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
if ! command -v clang++ >/dev/null 2>&1; then
  echo "skipped: clang++ is not installed (packages clang, libclang-rt-14-dev)"
  exit 77
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  echo "skipped: clang has no libFuzzer runtime (package libclang-rt-14-dev)"
  exit 77
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${DECANT_JOBS:-$(nproc)}" >/dev/null

seed() {  # seed NAME FILE...: copies starting inputs into the target's corpus
  local dir="$build/corpus/$1"
  shift
  mkdir -p "$dir"
  cp "$@" "$dir/" 2>/dev/null || true
}
mkdir -p "$build/seeds"
printf '%s' '{"customId":"device-1","create":true}' >"$build/seeds/login.json"
printf '%s' '{"code":"CN","amount":25}' >"$build/seeds/currency.json"
printf '%s' '{"data":{"playerDetails":"{}"},"remove":["old"]}' >"$build/seeds/user_data.json"
printf '%s' '{"service":"a","event":"b","time":"t","payload":{"x":[1,2]}}' >"$build/seeds/event.json"
printf '%s' 'Tiers,TierBlockers' >"$build/seeds/keys.txt"
printf '%s' '{"lastReward":3,"lastRewardTime":"x","lastWithdrawRequestTime":"","specialPass":true}' \
  >"$build/seeds/details.json"
seed requests "$build"/seeds/{login,currency,user_data,event}.json "$build/seeds/keys.txt"
seed title_data "$root"/data/title/*.json
seed player_details "$build/seeds/details.json"

for name in requests title_data player_details; do
  echo "fuzzing $name for ${seconds}s"
  "$build/fuzz_backend_$name" -max_total_time="$seconds" -max_len=8192 -rss_limit_mb=2048 \
    -print_final_stats=0 "$build/corpus/$name" 2>"$build/$name.log" || {
    tail -40 "$build/$name.log"
    exit 1
  }
done
echo "no crashes"
