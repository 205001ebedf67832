#!/bin/sh
# bv-run killed while it writes long log lines: every log ends in a whole
# line, or, where the kill tore the last one, the next run appended to it
# starts its header on a line of its own.
#
#   bv_run_kill_test.sh BV_RUN WORK_DIR [RUNS]
#
# Each run answers commits of a 4096-cell engine with --log-cells (lines of
# some 560 kB) and is killed with SIGKILL after a few tens of milliseconds.
set -u

if [ $# -lt 2 ]; then
  echo "usage: $0 BV_RUN WORK_DIR [RUNS]" >&2
  exit 2
fi
bv_run=$1
work=$2
runs=${3:-30}
rm -rf "$work" && mkdir -p "$work" || exit 2
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# Two roles of 32 actions in 64 contexts: 4096 cells, the most an engine has.
actions=$(seq 1 32 | sed 's/^/"a/; s/$/"/' | paste -sd, -)
contexts=$(seq 1 64 | sed 's/^/"c/; s/$/"/' | paste -sd, -)
printf '{"seed":1,"roles":[{"id":"r1","actions":[%s]},{"id":"r2","actions":[%s]}],"contexts":[%s],"learning_rate":0.5,"exploration":0.1,"temperature":1,"decay":0.01,"max_update":1}\n' \
  "$actions" "$actions" "$contexts" >"$work/config.json"
# Far more commits than a run gets through before it is killed.
yes '{"op":"commit"}' | head -n 5000 >"$work/requests.jsonl"

torn=0
run=1
while [ "$run" -le "$runs" ]; do
  log=$work/run.log
  rm -f "$log"
  "$bv_run" --log "$log" --log-cells "$work/config.json" "$work/requests.jsonl" >/dev/null 2>&1 &
  pid=$!
  sleep "0.0$((2 + run % 8))"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ ! -s "$log" ]; then
    run=$((run + 1))
    continue  # killed before its header
  fi
  if [ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" != '\n' ]; then
    torn=$((torn + 1))
  fi
  # The next run appended to the log: its header is a line of its own.
  "$bv_run" --log "$log" "$work/config.json" /dev/null >/dev/null || fail "run $run: the appended run failed"
  case $(tail -n 1 "$log") in
    '{"seq":'*',"bv_log":2,'*'}') ;;
    *) fail "run $run: the appended header does not start a line of its own" ;;
  esac
  [ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "run $run: the appended header has no line feed"
  # Every line before the torn one is whole: each ends as a line of the log ends.
  lines=$(wc -l <"$log")
  whole=$(grep -c '}$' "$log")
  [ "$whole" -ge $((lines - 1)) ] || fail "run $run: $((lines - whole)) lines are not whole"
  run=$((run + 1))
done
echo "$runs runs killed, $torn with a torn last line"
rm -f "$work/run.log"

[ "$failures" -eq 0 ] || exit 1
exit 0
