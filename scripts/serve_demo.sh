#!/bin/sh
# Builds bv-serve, starts it with the demo's shop (serve/demo/demo_world.json)
# and a load generator that plays the shop's customers, and prints the
# dashboard's address. Ctrl-C stops both.
#
#   scripts/serve_demo.sh [PORT]
#
# PORT is 8080 unless given (0 picks a free one). The database is kept in
# the build directory, "build-serve-demo" unless BV_BUILD_DIR names another,
# so that a second run goes on learning where the first stopped; the load
# generator plays for an hour at 20 encounters a second at most
# (BV_DEMO_SECONDS and BV_DEMO_RATE change that). Missing packages are
# installed first with apt-get on Debian, which needs root.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BV_BUILD_DIR:-$root/build-serve-demo}
port=${1:-8080}

# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
# shellcheck disable=SC2086 # each group is a list of words
ensure_packages $BV_PACKAGES_BUILD $BV_PACKAGES_TOOLS $BV_PACKAGES_SERVE $BV_PACKAGES_PYTHON

jobs=${BV_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBV_TESTS=OFF -DBV_TOOLS=ON -DBV_SERVE=ON >/dev/null
cmake --build "$build" --target bv-serve -j "$jobs"

mkdir -p "$build/serve-demo"
out="$build/serve-demo/bv-serve.out"
"$build/serve/bv-serve" --service "$root/serve/demo/demo_world.json" --db "$build/serve-demo/engines.db" \
  --port "$port" --sync normal >"$out" &
server=$!
load=""
stop() {
  if [ -n "$load" ]; then kill "$load" 2>/dev/null || true; fi
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
}
trap 'stop; exit 0' INT TERM
trap stop EXIT

address=""
tries=0
while [ -z "$address" ]; do
  address=$(sed -n 's/^bv-serve: listening on //p' "$out")
  tries=$((tries + 1))
  if [ -z "$address" ] && { [ "$tries" -gt 300 ] || ! kill -0 "$server" 2>/dev/null; }; then
    echo "serve_demo.sh: bv-serve did not start" >&2
    exit 1
  fi
  [ -z "$address" ] && sleep 0.1
done
python3 "$root/serve/demo/load_generator.py" "http://$address" --engine shop \
  --rate "${BV_DEMO_RATE:-20}" --seconds "${BV_DEMO_SECONDS:-3600}" &
load=$!
echo "The dashboard: http://$address/  (Ctrl-C stops the service and its load)"
wait "$load" || true
echo "serve_demo.sh: the load generator has finished; the service runs on until Ctrl-C"
wait "$server"
