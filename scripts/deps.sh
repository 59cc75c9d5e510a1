#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are not installed yet.
# Needs root (or sudo); otherwise it prints the apt-get line to run by hand.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$here/packages.txt")
# A package counts as present when it is installed or an installed package provides it,
# as apt itself would judge a dependency: a machine whose nodejs carries its own npm must
# not have it swapped for Debian's.
declare -A have=()
while read -r name; do
  [ -n "$name" ] && have[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev}|${Package}|${Provides}\n' 2>/dev/null |
  awk -F'|' '$1 ~ /^ii/ {
    print $2
    n = split($3, provided, ",")
    for (i = 1; i <= n; i++) { sub(/^ +/, "", provided[i]); sub(/[ (:].*/, "", provided[i]); print provided[i] }
  }')
missing=()
for pkg in "${wanted[@]}"; do
  pkg=${pkg//[[:space:]]/}
  [ -n "${have[$pkg]:-}" ] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "decant: installing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt_get=(apt-get)
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  apt_get=(sudo apt-get)
else
  echo "decant: these packages are missing and installing them needs root. Run:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${apt_get[@]}" update -q || true
"${apt_get[@]}" install -y -q --no-install-recommends "${missing[@]}"
