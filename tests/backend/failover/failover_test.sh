#!/usr/bin/env bash
# Two decant-backend servers on a three-machine PostgreSQL cluster (Patroni,
# etcd, synchronous replication) while its primary dies five times (SIGKILL of
# every process on the machine) and is once cut off from the network
# (nftables), with players sending keyed grants all along. Passes when no
# acknowledged grant is lost, none is applied twice, every grant is answered in
# the end and `decant-backend check --policy` is clean.
#
# Each machine is a network namespace of its own on a private bridge, so the
# cut and the kills touch nothing outside the test; the servers and players
# live in a fourth namespace. The cluster runs the configuration shipped in
# packaging/backend/cluster, with shorter timeouts so that a failover takes
# seconds, not half a minute.
#
# usage: failover_test.sh DECANT_BACKEND FAILOVER_CLIENTS CLUSTER_CONFIG_DIR
# Exit status 77 (skipped) when it cannot run here: it needs root (or sudo
# without a password) and the packages patroni, etcd-server, nftables and
# postgresql. DECANT_FAILOVER_KEEP=1 keeps the scratch folder.
set -euo pipefail

backend=$(realpath "$1")
clients=$(realpath "$2")
config=$(realpath "$3")
# The database machines run as the postgres account, which may not enter the
# folder the test was started from (a checkout under root's 0700 home): Patroni's
# worker processes change into their parent's folder and would die there.
cd /
skip() {
  echo "failover: SKIPPED: $*"
  exit 77
}

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    exec sudo -n --preserve-env=DECANT_FAILOVER_KEEP,TMPDIR "$0" "$backend" "$clients" "$config"
  fi
  skip "needs root, or sudo without a password, to make network namespaces and run PostgreSQL as the postgres account"
fi
for tool in patroni etcd nft ip runuser curl; do
  command -v "$tool" >/dev/null 2>&1 ||
    skip "$tool is missing (Debian packages patroni, etcd-server, etcd-client, nftables, iproute2, curl)"
done
pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pg_bin/postgres" ] || skip "the PostgreSQL server programs are missing (package postgresql)"
id postgres >/dev/null 2>&1 || skip "there is no postgres account (package postgresql)"

started=$EPOCHREALTIME
elapsed() { awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }
say() { echo "failover: [$(elapsed) s] $*"; }

# Names unique to this run, so that two runs on one machine never meet.
tag="decant-fo-$$"
# A run that was killed outright (a test timeout) left its namespaces and their
# processes behind; the namespace's name says which run made it.
for stale in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^decant-fo-[0-9]+-' || true); do
  owner=${stale#decant-fo-}
  owner=${owner%%-*}
  if ! kill -0 "$owner" 2>/dev/null; then
    ip netns pids "$stale" | xargs -r kill -KILL 2>/dev/null || true
    ip netns delete "$stale" 2>/dev/null || true
  fi
done
net="$tag-net"
subnet=10.213.$(($$ % 200 + 20))
server_address=$subnet.100
nodes=(1 2 3)
node_ns() { echo "$tag-n$1"; }
node_address() { echo "$subnet.$1"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/decant-failover-XXXXXX")
chmod 0755 "$work"
keep=${DECANT_FAILOVER_KEEP:-}
driver_pid=

cleanup() {
  local status=$?
  set +e
  [ -n "$driver_pid" ] && kill -KILL "$driver_pid" 2>/dev/null
  for ns in "$net" $(for n in "${nodes[@]}"; do node_ns "$n"; done); do
    if ip netns list | grep -qw "$ns"; then
      # Every process of the namespace is this test's.
      ip netns pids "$ns" | xargs -r kill -KILL 2>/dev/null || true
      ip netns delete "$ns"
    fi
  done
  wait 2>/dev/null
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for n in "${nodes[@]}"; do
      echo "---- n$n: the end of patroni.log"
      tail -n 15 "$work/n$n/patroni.log" 2>/dev/null
    done
    echo "failover: the scratch folder with every log is kept: $work"
  elif [ -z "$keep" ]; then
    rm -rf "$work"
  else
    echo "failover: the scratch folder is kept: $work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The network: a bridge in the servers' namespace and one cable to each machine.
ip netns add "$net" 2>/dev/null || skip "cannot make network namespaces here (ip netns add)"
ip -n "$net" link set lo up
ip -n "$net" link add br0 type bridge
ip -n "$net" addr add "$server_address/24" dev br0
ip -n "$net" link set br0 up
for n in "${nodes[@]}"; do
  ns=$(node_ns "$n")
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$net" link add "n$n" type veth peer name eth0 netns "$ns"
  ip -n "$net" link set "n$n" master br0 up
  ip -n "$ns" addr add "$(node_address "$n")/24" dev eth0
  ip -n "$ns" link set eth0 up
done
in_net() { ip netns exec "$net" "$@"; }

# Passwords made for this run alone.
secret() { head -c 24 /dev/urandom | base64 | tr -d '/+='; }
superuser_password=$(secret)
replication_password=$(secret)
rest_password=$(secret)
app_password=$(secret)

etcd_hosts=
initial_cluster=
for n in "${nodes[@]}"; do
  etcd_hosts+="${etcd_hosts:+,}$(node_address "$n"):2379"
  initial_cluster+="${initial_cluster:+,}n$n=http://$(node_address "$n"):2380"
done

# Sets a key of the shipped file to the test's value; the key must be there.
override() {
  local file=$1 from=$2 to=$3
  grep -qxF -- "$from" "$file" || { echo "failover: $file has no line '$from'" >&2; exit 1; }
  sed -i "s|^${from}\$|${to}|" "$file"
}

for n in "${nodes[@]}"; do
  dir=$work/n$n
  mkdir -p "$dir/sock"
  fill=(-e "s|@NODE_NAME@|n$n|g" -e "s|@NODE_ADDRESS@|$(node_address "$n")|g"
        -e "s|@ETCD_DATA_DIR@|$dir/etcd|g" -e "s|@ETCD_INITIAL_CLUSTER@|$initial_cluster|g"
        -e "s|@ETCD_HOSTS@|$etcd_hosts|g" -e "s|@REST_PASSWORD@|$rest_password|g"
        -e "s|@DATA_DIR@|$dir/data|g" -e "s|@PATRONI_PGPASS@|$dir/patroni.pgpass|g"
        -e "s|@SUPERUSER_PASSWORD@|$superuser_password|g"
        -e "s|@REPLICATION_PASSWORD@|$replication_password|g"
        -e "s|@SOCKET_DIR@|$dir/sock|g" -e "s|@DATABASE_NETWORK@|$subnet.0/24|g"
        -e "s|@SERVER_NETWORK@|$server_address/32|g")
  sed "${fill[@]}" "$config/etcd.yml" >"$dir/etcd.yml"
  sed "${fill[@]}" "$config/patroni.yml" >"$dir/patroni.yml"
  # A failover in about eight seconds instead of thirty.
  override "$dir/patroni.yml" "    ttl: 30" "    ttl: 8"
  override "$dir/patroni.yml" "    loop_wait: 10" "    loop_wait: 1"
  override "$dir/patroni.yml" "    retry_timeout: 10" "    retry_timeout: 3"
  override "$dir/patroni.yml" "        wal_sender_timeout: 5s" "        wal_sender_timeout: 2s"
  override "$dir/patroni.yml" "  bin_dir: /usr/lib/postgresql/15/bin" "  bin_dir: $pg_bin"
  # A watchdog that fired would reset this machine, not a test node.
  override "$dir/patroni.yml" "  mode: automatic" "  mode: off"
  if grep -v '^ *#' "$dir/etcd.yml" "$dir/patroni.yml" | grep '@[A-Z_]*@'; then
    echo "failover: a placeholder of the shipped configuration was left unfilled" >&2
    exit 1
  fi
  chown -R postgres: "$dir"
  chmod 0700 "$dir"
done

start_node() {
  local n=$1 ns dir
  ns=$(node_ns "$n")
  dir=$work/n$n
  # In a subshell, so that this shell keeps no job to report killed.
  (ip netns exec "$ns" runuser -u postgres -- etcd --config-file "$dir/etcd.yml" \
    >>"$dir/etcd.log" 2>&1 </dev/null &)
  (ip netns exec "$ns" runuser -u postgres -- patroni "$dir/patroni.yml" \
    >>"$dir/patroni.log" 2>&1 </dev/null &)
}
# The machine dies: every process on it at once, without warning.
kill_node() {
  local ns
  ns=$(node_ns "$1")
  local pids
  for _ in $(seq 100); do
    pids=$(ip netns pids "$ns")
    [ -z "$pids" ] && return 0
    # shellcheck disable=SC2086 # one word a process
    kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
  echo "failover: processes of n$1 outlived SIGKILL" >&2
  exit 1
}
# The machine drops off the network but keeps running.
cut_node() {
  ip netns exec "$(node_ns "$1")" nft -f - <<'EOF'
table inet decant_cut {
  chain input { type filter hook input priority 0; policy accept; iifname "eth0" drop; }
  chain output { type filter hook output priority 0; policy accept; oifname "eth0" drop; }
}
EOF
}
heal_node() { ip netns exec "$(node_ns "$1")" nft delete table inet decant_cut; }

# Patroni's own view, over its REST interface: 200 when the node is what we ask.
node_is() {
  local code
  code=$(in_net curl -s -o /dev/null -w '%{http_code}' --max-time 1 \
    "http://$(node_address "$1"):8008/$2" 2>/dev/null || true)
  [ "$code" = 200 ]
}
primary() {
  for n in "${nodes[@]}"; do
    if node_is "$n" primary; then
      echo "$n"
      return 0
    fi
  done
  return 1
}
# A primary, a synchronous standby, and the other standby running too.
healthy() {
  local p sync=0 replicas=0
  p=$(primary) || return 1
  for n in "${nodes[@]}"; do
    [ "$n" = "$p" ] && continue
    node_is "$n" sync && sync=$((sync + 1))
    node_is "$n" replica && replicas=$((replicas + 1))
  done
  [ "$sync" -ge 1 ] && [ "$replicas" -eq 2 ]
}
wait_for() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "failover: no $what within $seconds s" >&2
      exit 1
    fi
    sleep 0.2
  done
}

say "starting three database machines on $subnet.0/24"
for n in "${nodes[@]}"; do start_node "$n"; done
wait_for "healthy cluster" 120 healthy
first=$(primary)
say "n$first is the primary; making the role and database decant"
runuser -u postgres -- "$pg_bin/psql" -q -X -v ON_ERROR_STOP=1 -h "$work/n$first/sock" -p 5432 \
  -U postgres -d postgres -v password="$app_password" >/dev/null <<'SQL'
CREATE ROLE decant LOGIN PASSWORD :'password';
CREATE DATABASE decant OWNER decant;
SQL
# libpq stops at the first host that refuses a login, and a standby refuses one
# to a database it has not replayed yet: wait until every machine has it.
database_everywhere() {
  for n in "${nodes[@]}"; do
    runuser -u postgres -- "$pg_bin/psql" -q -X -tA -h "$work/n$n/sock" -p 5432 -U postgres \
      -d decant -c 'SELECT 1' >/dev/null 2>&1 || return 1
  done
}
wait_for "database decant on every machine" 60 database_everywhere

# The servers find the primary themselves: every machine in one address, and
# libpq keeps the first that takes writes. The password is in a pgpass file,
# never in the address.
hosts=
for n in "${nodes[@]}"; do hosts+="${hosts:+,}$(node_address "$n"):5432"; done
db="postgresql://decant@$hosts/decant?target_session_attrs=read-write&connect_timeout=2"
db+="&keepalives_idle=1&keepalives_interval=1&keepalives_count=2&tcp_user_timeout=3000"
export PGPASSFILE=$work/app.pgpass
(umask 077 && echo "*:5432:decant:decant:$app_password" >"$PGPASSFILE")

servers=()
for port in 18080 18081; do
  (in_net "$backend" --db "$db" --listen "127.0.0.1:$port" --metrics-listen off \
    --log-format json --rate currency-player=0/0 --rate currency-address=0/0 \
    --rate login-player=0/0 --rate login-address=0/0 --rate create-address=0/0 \
    >"$work/server-$port.log" 2>&1 </dev/null &)
  servers+=("http://127.0.0.1:$port")
done
server_up() {
  for url in "${servers[@]}"; do
    [ "$(in_net curl -s -o /dev/null -w '%{http_code}' --max-time 1 "$url/v1/ready" || true)" = 200 ] ||
      return 1
  done
}
wait_for "servers ready" 60 server_up

acks() { cat "$work/acks" 2>/dev/null || echo 0; }
# Not through in_net: $! must be the program itself (ip netns exec becomes it).
ip netns exec "$net" "$clients" --server "${servers[0]}" --server "${servers[1]}" --players 16 \
  --status "$work/acks" --outages "$work/outages" --backend "$backend" --db "$db" \
  >"$work/clients.out" 2>"$work/clients.err" </dev/null &
driver_pid=$!
writes_flow() { [ "$(acks)" -ge "$1" ]; }
wait_for "acknowledged grants" 60 writes_flow 100
say "two servers, 16 players sending keyed grants"

events=()
for round in 1 2 3 4 5 6; do
  wait_for "healthy cluster before round $round" 120 healthy
  old=$(primary)
  at=$EPOCHREALTIME
  if [ "$round" -le 5 ]; then
    how="SIGKILL of every process on n$old"
    kill_node "$old"
  else
    how="n$old cut off by nftables"
    cut_node "$old"
  fi
  new_primary() {
    local p
    p=$(primary) && [ "$p" != "$old" ]
  }
  wait_for "new primary after round $round" 90 new_primary
  promoted=$(awk -v a="$at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  new=$(primary)
  stalled=$(acks)
  wait_for "grants after round $round" 90 writes_flow $((stalled + 50))
  flowing=$(awk -v a="$at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  say "round $round: $how; n$new primary after $promoted s, grants flowing again after $flowing s"
  events+=("$at $round")
  if [ "$round" -le 5 ]; then start_node "$old"; else heal_node "$old"; fi
done
wait_for "healthy cluster at the end" 120 healthy
say "n$(primary) is the primary; stopping the players"

kill -TERM "$driver_pid"
driver_status=0
wait "$driver_pid" || driver_status=$?
driver_pid=
cat "$work/clients.out"
if [ -s "$work/clients.err" ]; then sed 's/^/  /' "$work/clients.err" | head -n 40; fi
touch "$work/outages"

# Each player's longest wait in each round, from the grants that met it: the
# write outage that player saw.
for i in "${!events[@]}"; do
  read -r from round <<<"${events[$i]}"
  to=9e18
  [ $((i + 1)) -lt ${#events[@]} ] && read -r to _ <<<"${events[$((i + 1))]}"
  awk -v from="$from" -v to="$to" -v round="$round" '
    $1 >= from - 1 && $1 < to - 1 && $2 > worst[$3] { worst[$3] = $2 }
    END { for (p in worst) print round, worst[p] }' "$work/outages"
done >"$work/player-outages"
for round in 1 2 3 4 5 6 all; do
  awk -v round="$round" 'round == "all" || $1 == round { print $2 }' "$work/player-outages" |
    sort -n | awk -v round="$round" '
      { v[NR] = $1 }
      END {
        if (NR == 0) { printf "failover: round %s: no player saw an outage\n", round; exit }
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        if (round == "all")
          printf "failover: the longest write outage a player saw: %.1f s; the median of each player'"'"'s per failover: %.1f s (%d)\n", v[NR], m, NR
        else
          printf "failover: round %s: %d players saw an outage; the longest %.1f s, the median %.1f s\n", round, NR, v[NR], m
      }'
done

# As an operator would: a command that could not reach the primary is run again.
check_status=0
for attempt in 1 2 3; do
  check_status=0
  in_net "$backend" --db "$db" check --policy >"$work/check.out" 2>&1 || check_status=$?
  grep -q "cannot connect" "$work/check.out" || break
  sleep 2
done
cat "$work/check.out"
say "done"
if [ "$driver_status" -ne 0 ] || [ "$check_status" -ne 0 ]; then
  echo "failover: FAILED (players: exit $driver_status, check --policy: exit $check_status)"
  exit 1
fi
echo "failover: passed"
