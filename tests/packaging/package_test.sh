#!/usr/bin/env bash
# The Debian packages of this build, unpacked into a scratch root as dpkg would lay
# them out: what they hold and declare, their maintainer scripts, the server started
# the way its systemd unit starts it, and the game finding its data in the root.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -euo pipefail
build=$1 source=$2 scratch=$3

for tool in cpack dpkg-deb dpkg-shlibdeps file curl systemd-analyze desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing (scripts/packages.txt)"; exit 77; }
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
die() { echo "FAIL: $*" >&2; exit 1; }
contains() { case $1 in *"$2"*) return 0 ;; esac; return 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
root=$scratch/root
out=$scratch/out

echo "-- cpack"
(cd "$build" && cpack -G DEB -B "$out") > "$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log"
  die "cpack failed"
}
one() {
  local found=("$out"/$1)
  [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] || die "want one package $1, found: ${found[*]}"
  echo "${found[0]}"
}
game=$(one 'decant_*.deb')
data=$(one 'decant-data_*.deb')
backend=$(one 'decant-backend_*.deb')
arch=$(dpkg --print-architecture)

echo "-- metadata"
version=$(dpkg-deb -f "$game" Version)
for deb in "$game" "$data" "$backend"; do
  name=$(basename "$deb")
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name: version differs from $version"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$name: no Maintainer"
  [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "$name: no Description"
  # Only the system's own places, and everything owned by root.
  while read -r mode owner _ _ _ path; do
    case $path in
      ./usr/local/*) fail "$name: $path is under /usr/local" ;;
      ./usr/* | ./etc/* | ./usr/ | ./etc/) ;;
      *) fail "$name: $path is outside /usr and /etc" ;;
    esac
    [ "$owner" = root/root ] || fail "$name: $path is owned by $owner"
    case $mode in ????????w?) fail "$name: $path ($mode) is writable by others" ;; esac
  done < <(dpkg-deb -c "$deb")
done
[ "$(dpkg-deb -f "$data" Architecture)" = all ] || fail "decant-data is not Architecture: all"
for deb in "$game" "$backend"; do
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$(basename "$deb") is not $arch"
done
game_depends=$(dpkg-deb -f "$game" Depends)
backend_depends=$(dpkg-deb -f "$backend" Depends)
# Computed by dpkg-shlibdeps: the libraries each program links, and nothing of the
# other program's (a server needs no SDL).
for want in "decant-data (= $version)" libc6 libsdl2-2.0-0 libsdl2-ttf-2.0-0 fonts-dejavu-core; do
  contains "$game_depends" "$want" || fail "decant Depends lacks $want: $game_depends"
done
for want in "decant-data (= $version)" libc6 libsqlite3-0 libpq5 adduser init-system-helpers; do
  contains "$backend_depends" "$want" || fail "decant-backend Depends lacks $want: $backend_depends"
done
contains "$backend_depends" libsdl2 && fail "decant-backend depends on SDL: $backend_depends"

control=$scratch/control
dpkg-deb -e "$backend" "$control"
[ "$(cat "$control/conffiles")" = /etc/decant/backend.conf ] ||
  fail "decant-backend conffiles: $(cat "$control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$control/$script" ] || fail "decant-backend has no executable $script"
  sh -n "$control/$script" || fail "decant-backend $script is not valid sh"
done

# No path in two packages: dpkg would refuse to install the second.
for deb in "$game" "$data" "$backend"; do
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}'
done | sort | uniq -d > "$scratch/shared-files"
[ -s "$scratch/shared-files" ] && fail "files in two packages: $(cat "$scratch/shared-files")"

echo "-- files"
for deb in "$game" "$data" "$backend"; do dpkg-deb -x "$deb" "$root"; done
for path in usr/games/decant usr/bin/decant-backend; do
  [ -x "$root/$path" ] || fail "/$path is missing or not executable"
done
for path in usr/share/applications/decant.desktop usr/share/icons/hicolor/scalable/apps/decant.svg \
    usr/lib/systemd/system/decant-backend.service usr/lib/sysusers.d/decant-backend.conf \
    etc/decant/backend.conf usr/share/doc/decant-backend/operating.md \
    usr/share/doc/decant/copyright usr/share/doc/decant-data/copyright \
    usr/share/doc/decant-backend/copyright; do
  [ -f "$root/$path" ] || fail "/$path is missing"
done
[ "$(stat -c %a "$root/etc/decant/backend.conf")" = 640 ] ||
  fail "/etc/decant/backend.conf is not mode 0640"
# The data is the source's data, whole.
diff -r -x '*.md' "$source/data" "$root/usr/share/decant" > "$scratch/data.diff" ||
  fail "/usr/share/decant differs from the source's data: $(head -5 "$scratch/data.diff")"

echo "-- desktop entry"
desktop=$root/usr/share/applications/decant.desktop
desktop-file-validate "$desktop" || fail "decant.desktop does not validate"
exec_line=$(sed -n 's/^Exec=//p' "$desktop")
[ "$exec_line" = /usr/games/decant ] || fail "decant.desktop runs '$exec_line'"
[ "$(sed -n 's/^Icon=//p' "$desktop")" = decant ] || fail "decant.desktop names another icon"

echo "-- unit"
unit=$root/usr/lib/systemd/system/decant-backend.service
for want in User=decant Group=decant EnvironmentFile=/etc/decant/backend.conf \
    StateDirectory=decant NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes \
    ProtectHome=yes ReadWritePaths=/var/lib/decant CapabilityBoundingSet= \
    WantedBy=multi-user.target; do
  grep -qx -- "$want" "$unit" || fail "the unit lacks $want"
done
# Checked offline by systemd itself, with the program looked up in the root.
mkdir -p "$scratch/unit"
sed "s|/usr/bin/|$root/usr/bin/|g" "$unit" > "$scratch/unit/decant-backend.service"
verify=$(systemd-analyze verify "$scratch/unit/decant-backend.service" 2>&1) || true
[ -z "$verify" ] || fail "systemd-analyze verify: $verify"
exposure=$(systemd-analyze security --offline=true "$scratch/unit/decant-backend.service" 2>&1 |
  sed -n 's/.*Overall exposure level for [^:]*: //p')
echo "systemd exposure of decant-backend.service: $exposure (0 is best, 10 worst)"

echo "-- maintainer scripts"
# As dpkg runs them, with DPKG_ROOT a scratch system and the system's tools replaced by
# stand-ins that log what they were asked to do.
sys=$scratch/system
stubs=$scratch/stubs
calls=$scratch/calls
mkdir -p "$sys" "$stubs"
for tool in adduser systemd-sysusers deb-systemd-helper deb-systemd-invoke systemctl; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$calls" > "$stubs/$tool"
done
cat > "$stubs/install" <<STUB
#!/bin/sh
echo "install \$*" >> "$calls"
for last; do :; done
mkdir -p "\$last"
STUB
cat > "$stubs/dpkg-statoverride" <<STUB
#!/bin/sh
echo "dpkg-statoverride \$*" >> "$calls"
[ "\$1" = --list ] && [ -f "$sys/statoverride" ] && exit 0
[ "\$1" = --list ] && exit 1
[ "\$1" = --update ] && touch "$sys/statoverride"
[ "\$1" = --remove ] && rm -f "$sys/statoverride"
exit 0
STUB
chmod +x "$stubs"/*
for tool in mkdir rmdir rm touch; do ln -s "$(command -v "$tool")" "$stubs/$tool"; done
# Without systemd-sysusers on the path, the user comes from adduser.
mv "$stubs/systemd-sysusers" "$scratch/systemd-sysusers"
run() {
  : > "$calls"
  DPKG_ROOT=$sys PATH=$stubs /bin/sh "$control/$1" "${@:2}" 2> "$scratch/script.err" ||
    fail "$1 $*: exit status $?: $(cat "$scratch/script.err")"
}
called() { grep -qF -- "$1" "$calls" || fail "$2: no '$1' in: $(tr '\n' ';' < "$calls")"; }
not_called() { grep -qF -- "$1" "$calls" && fail "$2: '$1' in: $(tr '\n' ';' < "$calls")"; true; }

run postinst configure
called "adduser --system --group" "first install"
called "install -d -o decant -g decant -m 0750 $sys/var/lib/decant" "first install"
called "dpkg-statoverride --update --add root decant 0640 /etc/decant/backend.conf" "first install"
called "deb-systemd-helper enable decant-backend.service" "first install"
not_called deb-systemd-invoke "first install without systemd running"
mkdir -p "$sys/run/systemd/system"
touch "$sys/var/lib/decant/backend.sqlite"
mv "$scratch/systemd-sysusers" "$stubs/systemd-sysusers"
run postinst configure "$version"
called "systemd-sysusers --root=$sys decant-backend.conf" "upgrade with systemd-sysusers"
not_called adduser "upgrade with systemd-sysusers"
called "deb-systemd-invoke restart decant-backend.service" "upgrade"
not_called "install -d" "upgrade keeps the state directory as it is"
not_called "dpkg-statoverride --update" "upgrade keeps the settings' owner"
run prerm upgrade "$version"
not_called "stop" "prerm before an upgrade"
run prerm remove
called "deb-systemd-invoke stop decant-backend.service" "removal"
run postrm purge
called "dpkg-statoverride --remove /etc/decant/backend.conf" "purge"
[ -f "$sys/var/lib/decant/backend.sqlite" ] || fail "purge deleted the players' database"
grep -q "kept the players' database" "$scratch/script.err" || fail "purge does not say the database stays"
rm "$sys/var/lib/decant/backend.sqlite"
run postrm purge
[ -e "$sys/var/lib/decant" ] && fail "purge leaves an empty /var/lib/decant"

echo "-- the server, as its unit starts it"
state=$scratch/var/lib/decant
mkdir -p "$state"
into_root() {
  local line=$1
  line=${line//\/usr\//$root/usr/}
  line=${line//\/var\/lib\/decant/$state}
  echo "$line"
}
# The settings exactly as shipped, with the state directory in the scratch folder.
eval "$(into_root "$(grep -E '^[A-Z_]+=' "$root/etc/decant/backend.conf")")"
[ "$DECANT_BACKEND_DB" = "sqlite:$state/backend.sqlite" ] || fail "shipped database: $DECANT_BACKEND_DB"
# The unit's lines; --listen port 0 after the shipped options picks a free port.
pre=$(into_root "$(sed -n 's/^ExecStartPre=//p' "$unit")")
start=$(into_root "$(sed -n 's/^ExecStart=//p' "$unit")")
[ -n "$pre" ] && [ -n "$start" ] || die "the unit has no ExecStartPre= or ExecStart="
clean_env=(env -i PATH=/usr/bin:/bin DECANT_BACKEND_DB="$DECANT_BACKEND_DB")
(cd "$state" && eval "${clean_env[*]@Q} $pre") > "$scratch/seed.out" 2>&1 ||
  die "ExecStartPre failed: $(cat "$scratch/seed.out")"
grep -q "^seeded [0-9]* title-data entries" "$scratch/seed.out" ||
  fail "the first start did not seed the title data: $(cat "$scratch/seed.out")"
(cd "$state" && eval "${clean_env[*]@Q} $pre") > "$scratch/seed.out" 2>&1 ||
  die "ExecStartPre failed on the second start: $(cat "$scratch/seed.out")"
grep -q "seeded before" "$scratch/seed.out" || fail "a second start seeded again: $(cat "$scratch/seed.out")"
(cd "$state" && eval "exec ${clean_env[*]@Q} $start --listen 127.0.0.1:0") 2> "$scratch/server.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*serving on 127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$scratch/server.err")
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || die "the server ended: $(cat "$scratch/server.err")"
  sleep 0.1
done
[ -n "$port" ] || die "the server did not say where it serves: $(cat "$scratch/server.err")"
url=http://127.0.0.1:$port
health=$(curl -fsS --max-time 5 "$url/v1/health") || fail "GET /v1/health failed"
[ "$health" = '{"status":"ok"}' ] || fail "GET /v1/health answered $health"
login=$(curl -fsS --max-time 5 -H 'Content-Type: application/json' \
  -d '{"customId":"package-test","create":true}' "$url/v1/login") || fail "POST /v1/login failed"
ticket=$(sed -n 's/.*"ticket":"\([^"]*\)".*/\1/p' <<< "$login")
title=$(curl -fsS --max-time 5 -H "Authorization: Bearer $ticket" "$url/v1/title-data?keys=Tiers") ||
  fail "GET /v1/title-data failed"
contains "$title" '"Tiers"' || fail "the shipped title data is not served: $title"
[ -f "$state/backend.sqlite" ] || fail "no database in the state directory"
kill -TERM "$server"
status=0
wait "$server" || status=$?
trap - EXIT
[ "$status" -eq 0 ] || fail "the server stopped with status $status: $(cat "$scratch/server.err")"
grep -q "decant-backend: stopped" "$scratch/server.err" || fail "the server did not stop cleanly"

echo "-- the game, from the root"
player=$scratch/player
env -i PATH=/usr/bin:/bin HOME="$scratch" "$root/usr/games/decant" --headless --data-dir "$player" \
  --screenshot "$scratch/shot.png" > "$scratch/game.out" 2>&1 ||
  fail "decant --headless --screenshot failed: $(cat "$scratch/game.out")"
[ "$(head -c 4 "$scratch/shot.png" 2>/dev/null | tail -c 3)" = PNG ] || fail "no screenshot drawn"
grep -q "game data $root/usr/share/decant\$" "$player/decant.log" ||
  fail "the game did not use the installed data: $(grep 'decant starting' "$player/decant.log")"
env -i PATH=/usr/bin:/bin HOME="$scratch" "$root/usr/games/decant" --headless --data-dir "$player" \
  --autoplay 1 > "$scratch/autoplay.out" 2>&1 ||
  fail "decant --headless --autoplay 1 failed: $(cat "$scratch/autoplay.out")"

echo "-- cmake --install into another prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" > "$scratch/install.log" 2>&1 ||
  die "cmake --install failed: $(cat "$scratch/install.log")"
grep -qx "ExecStart=$prefix/bin/decant-backend \$DECANT_BACKEND_OPTIONS" \
  "$prefix/lib/systemd/system/decant-backend.service" || fail "the unit does not name $prefix/bin"
grep -qx "EnvironmentFile=$prefix/etc/decant/backend.conf" \
  "$prefix/lib/systemd/system/decant-backend.service" || fail "the unit does not name $prefix/etc"
[ -f "$prefix/etc/decant/backend.conf" ] || fail "no settings in $prefix/etc/decant"
env -i PATH=/usr/bin:/bin HOME="$scratch" "$prefix/games/decant" --headless --data-dir "$scratch/player2" \
  --screenshot "$scratch/shot2.png" > "$scratch/game2.out" 2>&1 ||
  fail "the game in $prefix failed: $(cat "$scratch/game2.out")"
grep -q "game data $prefix/share/decant\$" "$scratch/player2/decant.log" ||
  fail "the game in $prefix did not use its data: $(grep 'decant starting' "$scratch/player2/decant.log")"

[ "$failures" -eq 0 ] || die "$failures checks failed"
echo "packages: $(basename "$game") $(du -k "$game" | cut -f1) KiB," \
  "$(basename "$data") $(du -k "$data" | cut -f1) KiB," \
  "$(basename "$backend") $(du -k "$backend" | cut -f1) KiB"
echo "packaging: passed"
