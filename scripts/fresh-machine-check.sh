#!/usr/bin/env bash
# Proves that scripts/packages.txt names every Debian package the README's two commands
# need: makes a clean Debian 12 root with debootstrap, clones the committed work into it
# and runs ./scripts/test.sh and ./scripts/play.sh there as root. Slow (a full install and
# build); not part of CI. See --help.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/fresh-machine-check.sh [OPTIONS]

Makes a fresh Debian 12 (bookworm) root with debootstrap, clones the committed work of
this checkout into it (a clean clone: uncommitted changes are not tested) and runs, as
root inside it, with /proc, /sys and /dev mounted:
  ./scripts/test.sh   must install what is missing, build, and pass every test;
  ./scripts/play.sh   without a display: must build, then say there is no display and
                      point to the headless driver.
Only what the scripts install themselves is on that machine, so a package missing from
scripts/packages.txt fails the run. Prints how long each step took; exit 0 when both pass.

Options:
  --dir DIR      make the root in DIR (must be empty or absent; default: a new directory
                 under /var/tmp). Removed at the end unless --keep.
  --keep         keep the root and its logs (DIR/root/fresh-check-*.log) for a look
  --cache FILE   debootstrap's package tarball: made on the first run, then reused so
                 later runs skip the base download (the root is still made afresh)
  --mirror URL   Debian mirror for debootstrap and the root's apt sources
                 (default: debootstrap's own)
  --ref REF      commit to test (default: HEAD)
  --jobs N       build jobs inside the root (DECANT_JOBS; default: 4)
  --no-play      skip the play.sh check
  -h, --help     this text

Needs root, debootstrap (apt-get install debootstrap), about 10 GB of disk, and the
Debian and npm package registries (the web test installs its npm packages).
EOF
}

# The whole script is read before it starts (main is called on the last line), so a
# checkout or an edit during its long run cannot change what it does midway.
main() {
  root=$(cd "$(dirname "$0")/.." && pwd)
  dir="" keep=0 cache="" mirror="" ref=HEAD jobs=4 play=1
  while [ $# -gt 0 ]; do
    case $1 in
      --dir) dir=${2:?--dir needs a directory}; shift 2 ;;
      --keep) keep=1; shift ;;
      --cache) cache=${2:?--cache needs a file}; shift 2 ;;
      --mirror) mirror=${2:?--mirror needs a URL}; shift 2 ;;
      --ref) ref=${2:?--ref needs a commit}; shift 2 ;;
      --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
      --no-play) play=0; shift ;;
      -h | --help) usage; exit 0 ;;
      *) echo "fresh-machine-check: unknown option '$1' (see --help)" >&2; exit 2 ;;
    esac
  done
  case $jobs in '' | *[!0-9]* | 0) echo "fresh-machine-check: --jobs needs a positive number" >&2; exit 2 ;; esac
  if [ "$(id -u)" -ne 0 ]; then
    echo "fresh-machine-check: needs root (debootstrap, chroot and mounts)" >&2; exit 1
  fi
  if ! command -v debootstrap >/dev/null 2>&1; then
    echo "fresh-machine-check: debootstrap is missing: apt-get install debootstrap" >&2; exit 1
  fi
  commit=$(git -C "$root" rev-parse --verify "$ref^{commit}") ||
    { echo "fresh-machine-check: '$ref' is not a commit" >&2; exit 2; }
  if [ "$ref" = HEAD ] && [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "fresh-machine-check: note: uncommitted changes are not part of the check"
  fi

  if [ -z "$dir" ]; then
    dir=$(mktemp -d /var/tmp/decant-fresh.XXXXXX)
  elif [ -e "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    echo "fresh-machine-check: $dir is not empty" >&2; exit 2
  else
    mkdir -p "$dir"
  fi
  dir=$(cd "$dir" && pwd)
  [ "$dir" != / ] || { echo "fresh-machine-check: refusing to use /" >&2; exit 2; }
  # It becomes the new machine's /, which every account must be able to enter: mktemp
  # makes it 0700, and then no service user (postgres, say) could run a program.
  chmod 0755 "$dir"

  mounted=()
  cleanup() {
    local status=$?
    # Anything still running inside the root (a server a test left behind) was started by
    # this run; end it so the mounts can go.
    local link pid
    for link in /proc/[0-9]*/root; do
      pid=${link#/proc/}; pid=${pid%/root}
      [ "$(readlink "$link" 2>/dev/null)" = "$dir" ] && kill -9 "$pid" 2>/dev/null || true
    done
    # Mounts the tests made inside the root (ip netns mounts /run/netns) go first.
    findmnt -rn -o TARGET | grep "^$dir/" | sort -r | while read -r target; do
      case " ${mounted[*]} " in *" $target "*) ;; *) umount -l "$target" 2>/dev/null || true ;; esac
    done
    local i
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
      umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
    done
    if [ "$keep" -eq 1 ]; then
      echo "fresh-machine-check: root kept in $dir"
    elif ! findmnt -rn -o TARGET | grep -q "^$dir/"; then
      rm -rf --one-file-system "$dir"
    else
      echo "fresh-machine-check: $dir still has mounts; not removed" >&2
    fi
    exit "$status"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM

  elapsed() { local s=$(($(date +%s) - $1)); printf '%dm%02ds' $((s / 60)) $((s % 60)); }
  step() { echo "== $* ($(date +%H:%M:%S))"; }

  # --- a clean Debian 12 -----------------------------------------------------------------
  step "debootstrap bookworm into $dir"
  t0=$(date +%s)
  boot=(debootstrap --arch=amd64)
  if [ -n "$cache" ]; then
    cache=$(realpath -m "$cache")
    if [ -s "$cache" ]; then
      boot+=(--unpack-tarball="$cache")
    else
      mkdir -p "$(dirname "$cache")"
      "${boot[@]}" --make-tarball="$cache" bookworm "$dir/.tarball-work" ${mirror:+"$mirror"} \
        >"$dir/.debootstrap.log" 2>&1 || { tail -n 30 "$dir/.debootstrap.log" >&2; exit 1; }
      rm -rf "$dir/.tarball-work"
      boot+=(--unpack-tarball="$cache")
    fi
  fi
  "${boot[@]}" bookworm "$dir" ${mirror:+"$mirror"} >"$dir/.debootstrap.log" 2>&1 ||
    { tail -n 30 "$dir/.debootstrap.log" >&2; exit 1; }
  rm -f "$dir/.debootstrap.log"
  echo "   base system: $(elapsed "$t0")"

  # The sources a Debian 12 install has: the release and its updates, from the mirror that
  # debootstrap used.
  base=$(sed -n 's/^deb \([^ ]*\) bookworm main$/\1/p' "$dir/etc/apt/sources.list" | head -n 1)
  [ -n "$base" ] || { echo "fresh-machine-check: no mirror in the new root's sources.list" >&2; exit 1; }
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$base" "$base" \
    >"$dir/etc/apt/sources.list"
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
  # Certificate authorities this host's administrator added are part of its network (a
  # proxy in the way, say); the new machine trusts them too once ca-certificates arrives.
  if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
    mkdir -p "$dir/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$dir/usr/local/share/ca-certificates/"
  fi
  # As in any container: packages do not start their services while being installed
  # (postgresql would otherwise start a cluster that outlives the run).
  printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
  chmod +x "$dir/usr/sbin/policy-rc.d"

  mnt() { mount "$@"; mounted+=("${*: -1}"); }
  # The root a mount point of its own, as / is on any machine: network namespaces
  # (ip netns, which the failover test makes) remount / and fail on a plain folder.
  mnt --bind "$dir" "$dir"
  mnt -t proc proc "$dir/proc"
  mnt -t sysfs sysfs "$dir/sys"
  mnt --bind /dev "$dir/dev"
  mnt --bind /dev/pts "$dir/dev/pts"
  mnt -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"

  # --- the committed work, as a clean clone ----------------------------------------------
  checkout=/root/decant
  git clone --quiet --no-local --no-checkout "$root" "$dir$checkout"
  git -C "$dir$checkout" checkout --quiet --detach "$commit"
  echo "   testing commit $(git -C "$dir$checkout" log -1 --format='%h %s')"
  have=$(chroot "$dir" sh -c 'for c in git cmake c++ node npm; do
    command -v $c >/dev/null && printf "%s " $c; done; true')
  echo "   of git, cmake, c++, node and npm the new machine has: ${have:-none}"

  inside() {
    chroot "$dir" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb DECANT_JOBS="$jobs" \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd $checkout && $1"
  }

  # --- the README's commands -------------------------------------------------------------
  fail=0
  step "./scripts/test.sh (log: /root/fresh-check-test.log in the root)"
  t1=$(date +%s)
  if inside './scripts/test.sh' >"$dir/root/fresh-check-test.log" 2>&1; then
    echo "   passed in $(elapsed "$t1")"
  else
    echo "   FAILED after $(elapsed "$t1"); the end of its log:" >&2
    tail -n 60 "$dir/root/fresh-check-test.log" >&2
    fail=1
  fi
  grep -E '^(decant: installing Debian packages|[0-9]+% tests passed|The following tests|'$'\t''[0-9]+ - )' \
    "$dir/root/fresh-check-test.log" | sed 's/^/   /' || true
  # A test skips when something it needs is not installed, which is what this check is
  # for; only a skip that says it cannot be done as root is expected here.
  last="$dir$checkout/build/Testing/Temporary/LastTest.log"
  # "NAME: reason" from GoogleTest's own report, then ctest's skips that it does not explain.
  skipped=$([ -f "$last" ] && awk '/: Skipped$/ { getline reason; next }
             /^\[  SKIPPED \] [^ ]+ \(/ { print $4 ": " reason; reason = "" }' "$last" | sort -u)
  while read -r name; do
    grep -q "^$name: " <<<"$skipped" || skipped+=$'\n'"$name: (its reason is in its output)"
  done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*\*\*\*(Skipped|Not Run).*/\1/p' \
             "$dir/root/fresh-check-test.log")
  skipped=$(sed '/^$/d' <<<"$skipped")
  as_root=$(grep -E ': .*\<root\>' <<<"$skipped" || true)
  missing=$(grep -vE ': .*\<root\>' <<<"$skipped" || true)
  [ -z "$as_root" ] || sed 's/^/   skipped as root (expected): /' <<<"$as_root"
  if [ -n "$missing" ]; then
    echo "   FAILED: tests skipped on the fresh machine (something they need is missing):" >&2
    sed 's/^/     /' <<<"$missing" >&2
    fail=1
  fi

  if [ "$play" -eq 1 ]; then
    step "./scripts/play.sh without a display"
    t2=$(date +%s)
    set +e
    inside 'timeout 600 ./scripts/play.sh' >"$dir/root/fresh-check-play.log" 2>&1
    status=$?
    set -e
    if [ "$status" -ne 0 ] && grep -q 'no display' "$dir/root/fresh-check-play.log" &&
       grep -q -- '--headless' "$dir/root/fresh-check-play.log"; then
      echo "   said: $(grep 'no display' "$dir/root/fresh-check-play.log" | head -n 1) ($(elapsed "$t2"))"
    else
      echo "   FAILED (exit $status): it should build, then say there is no display and point to --headless:" >&2
      tail -n 30 "$dir/root/fresh-check-play.log" >&2
      fail=1
    fi
  fi

  echo "== fresh machine check: $([ "$fail" -eq 0 ] && echo passed || echo FAILED) in $(elapsed "$t0")"
  exit "$fail"
}

main "$@"
