#!/usr/bin/env bash
# The service's figures, measured with h2load over loopback with keep-alive:
# a no-op server on the same HTTP front and settings as the baseline, then
# bv-serve with --sync full and off, batches, the latency at half the
# baseline's rate, and the start-up after a long log.
#
#   scripts/serve_bench.sh [--quick] [--startup | --serving]
#
# --startup measures the start-up alone (on the cores of BV_STARTUP_CORES
# when it is set), --serving everything but it.
# BV_BUILD_DIR names a configured build tree to take the programs from
# (default: build-release).
# The server runs on the first four cores it may use and h2load on the next
# four (taskset); the figures are printed for docs/serve.md.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_SERVE $BV_PACKAGES_SERVE_BENCH python3

requests=100000
log_requests=1000000
startup_only=""
serving_only=""
for argument in "$@"; do
  case $argument in
    --quick) requests=5000 log_requests=20000 ;;
    --startup) startup_only=1 ;;
    --serving) serving_only=1 ;;
  esac
done
# Of the cores this script may run on: the first four for the server and the
# next four for h2load, or half of them each where there are fewer than eight.
read -r -a allowed <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
cores=${#allowed[@]}
each=4
[ "$cores" -ge 8 ] || each=$((cores / 2))
server_cores=$(IFS=,; echo "${allowed[*]:0:each}")
client_cores=$(IFS=,; echo "${allowed[*]:each:each}")

# shellcheck source=scripts/build_tree.sh
. "$root/scripts/build_tree.sh"
use_tree release "$root/build-release" "${BV_BUILD_DIR:-}"
cmake --build "$build" -j 6 --target bv-serve bv_serve_noop >/dev/null
work=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

config='{"roles":[{"id":"r","actions":["a","b","c","d"]}],"contexts":["c1","c2"],"learning_rate":0.3,"exploration":0.1,"temperature":0.5,"decay":0.0,"max_update":1.0,"seed":1}'
# A commit every 1,000 decisions keeps the pending decisions under 1,024.
printf '{"engines":{"bench":{"config":%s,"commit_every_decisions":1000}}}\n' "$config" >"$work/service.json"
printf '{"role":"r","context":"c1","allowed":["a","b","c","d"]}' >"$work/choose.json"
python3 -c 'import sys; sys.stdout.write("[" + ",".join(["{\"op\":\"choose\",\"role\":\"r\",\"context\":\"c1\",\"allowed\":[\"a\",\"b\",\"c\",\"d\"]}"] * 1000) + "]")' >"$work/batch.json"

# Starts a server (its command line after the name) pinned to the server's
# cores and sets $port; a start-up that replays a long log may take a while.
start() {
  : >"$work/out"
  taskset -c "$server_cores" "$@" >"$work/out" 2>>"$work/err" &
  pid=$!
  for _ in $(seq 2400); do
    port=$(sed -n 's/^bv-serve: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/out")
    [ -n "$port" ] && return
    sleep 0.05
  done
  echo "serve_bench: the server did not start" >&2
  cat "$work/err" >&2
  exit 1
}
stop() {
  kill "$pid"
  wait "$pid" || true
  pid=""
}

# h2load's requests a second, and its latency line, for a body, a path, a
# number of requests and of connections.
load() {
  local body=$1 path=$2 count=$3 clients=$4
  shift 4
  taskset -c "$client_cores" h2load --h1 -n "$count" -c "$clients" -t 4 -d "$body" \
    -H 'Content-Type: application/json' "$@" "http://127.0.0.1:$port$path" >"$work/h2load"
  grep -E '^finished in|^requests:|^status codes:' "$work/h2load" | tr -s ' '
  # min, max, mean, sd of the time for a request, and the latency's p99
  grep -E '^time for request:' "$work/h2load" | tr -s ' ' | sed 's/^/  (min max mean sd +-sd) /'
}
rate() { sed -n 's/^finished in .*, \([0-9.]*\) req\/s.*/\1/p' "$work/h2load"; }

# What one sync costs on this disk now: the bound of --sync full.
python3 - "$work/fsync" <<'PY'
import os, sys, time
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT)
took = []
for _ in range(300):
    os.write(fd, b"x" * 512)
    started = time.perf_counter()
    os.fsync(fd)
    took.append(time.perf_counter() - started)
took.sort()
print("fsync of 512 bytes: median %.2f ms, p99 %.2f ms" % (took[150] * 1e3, took[297] * 1e3))
PY
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $cores cores"
threads=4
if [ -z "$startup_only" ]; then
echo "server cores: $server_cores (4 HTTP threads and the writer), h2load cores: $client_cores (4 threads, 64 connections)"
echo "== no-op server (the same HTTP front)"
start "$build/serve/bv_serve_noop" "$threads"
load "$work/choose.json" /v1/engines/bench/choose "$requests" 64
noop=$(rate)
# More connections make larger groups for one sync: both servers again.
echo "== no-op server, 256 connections"
load "$work/choose.json" /v1/engines/bench/choose "$requests" 256
noop_wide=$(rate)
stop

for sync in full off; do
  echo "== bv-serve --sync $sync, one choose a request"
  rm -f "$work"/db*
  start "$build/serve/bv-serve" --service "$work/service.json" --db "$work/db" --port 0 --sync "$sync" --threads "$threads"
  load "$work/choose.json" /v1/engines/bench/choose "$requests" 64
  single=$(rate)
  python3 -c "print('  %.1f %% of the no-op server' % (100 * $single / $noop))"
  if [ "$sync" = full ]; then
    echo "== bv-serve --sync full, 256 connections"
    load "$work/choose.json" /v1/engines/bench/choose "$requests" 256
    python3 -c "print('  %.1f %% of the no-op server with 256' % (100 * $(rate) / $noop_wide))"
    echo "== bv-serve --sync full, batches of 1,000 chooses"
    load "$work/batch.json" /v1/engines/bench/batch $((requests / 200)) 4
    python3 -c "print('  %.0f decisions a second, %.1f x single requests' % (1000 * $(rate), 1000 * $(rate) / $single))"
    half=$(python3 -c "print(max(1, int($noop / 2 / 64)))")
    echo "== bv-serve --sync full at half the no-op rate ($half a second on each of 64 connections)"
    load "$work/choose.json" /v1/engines/bench/choose $((requests / 4)) 64 --rps "$half" --log-file="$work/latency"
    python3 -c "
import sys
took = sorted(int(line.split()[2]) for line in open('$work/latency'))
print('  latency: median %.2f ms, p99 %.2f ms, at %s requests a second' % (took[len(took) // 2] / 1e3, took[int(len(took) * 0.99)] / 1e3, '$(rate)'))"
  fi
  stop
done

fi
[ -n "$serving_only" ] && exit 0

# BV_STARTUP_CORES puts the start-up's server and load on cores of their own
# (e.g. 8-11), away from the cores another measurement uses.
if [ -n "${BV_STARTUP_CORES:-}" ]; then
  server_cores=$BV_STARTUP_CORES
  client_cores=$BV_STARTUP_CORES
fi
echo "== start-up after $log_requests logged requests (4,096 cells, a commit every 1,000 decisions, no snapshot)"
rm -f "$work"/db*
python3 - "$work/big.json" <<'PY'
import json, sys
roles = [{"id": "r%d" % r, "actions": ["a%d" % a for a in range(32)]} for r in range(2)]
config = {"roles": roles, "contexts": ["c%d" % c for c in range(64)], "learning_rate": 0.3, "exploration": 0.1,
          "temperature": 0.5, "decay": 0.0, "max_update": 1.0, "seed": 1}
json.dump({"engines": {"big": {"config": config, "commit_every_decisions": 1000,
                               "snapshot_every_encounters": 1000000000, "snapshot_every_seconds": 1000000000}}},
          open(sys.argv[1], "w"))
body = "[" + ",".join('{"op":"choose","role":"r%d","context":"c%d","allowed":[%s]}'
                      % (i % 2, i % 64, ",".join('"a%d"' % a for a in range(32))) for i in range(1000)) + "]"
open(sys.argv[1] + ".batch", "w").write(body)
PY
start "$build/serve/bv-serve" --service "$work/big.json" --db "$work/db" --port 0 --sync off --threads "$threads"
# The long log: batches of 1,000 chooses, each followed by the service's commit.
taskset -c "$client_cores" h2load --h1 -n $((log_requests / 1000)) -c 4 -t 1 -d "$work/big.json.batch" \
  -H 'Content-Type: application/json' "http://127.0.0.1:$port/v1/engines/big/batch" >/dev/null
# Killed, not stopped: a clean stop at a boundary would store a snapshot.
kill -9 "$pid"
wait "$pid" || true
started=$(date +%s.%N)
start "$build/serve/bv-serve" --service "$work/big.json" --db "$work/db" --port 0 --threads "$threads"
ready=$(date +%s.%N)
stop
grep "engine big" "$work/err" | tail -1
python3 -c "print('  ready to serve after %.2f s' % ($ready - $started))"
