#!/bin/sh
# The learning demo's decision log.
#
#   demo_log_test.sh LEARNING_DEMO BV_RUN WORK_DIR
#
# The demo answers the same with and without a log, in either form; the log
# starts with its header and holds every encounter; replayed through bv-run
# from the configuration in its header, its requests get exactly the
# responses of the whole form and bv-run writes the same logs, byte for byte;
# a log that cannot be written ends the demo with status 1 and a message.
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 LEARNING_DEMO BV_RUN WORK_DIR" >&2
  exit 2
fi
demo=$1
bv_run=$2
work=$3
rm -rf "$work" && mkdir -p "$work" || exit 2
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

"$demo" >"$work/plain.out" || fail "the demo without a log failed"
"$demo" --log "$work/demo.log" >"$work/logged.out" || fail "the demo with a log failed"
"$demo" --log "$work/cells.log" --log-cells >"$work/cells.out" || fail "the demo with --log-cells failed"
cmp -s "$work/plain.out" "$work/logged.out" || fail "the log changed the demo's output"
cmp -s "$work/plain.out" "$work/cells.out" || fail "the log with cells changed the demo's output"

header=$(head -n 1 "$work/demo.log")
case $header in
  '{"seq":1,"bv_log":2,"run":1,"library":{"build":"'*'","version":"1.0.0"},"config":{'*'}}') ;;
  *) fail "the log does not start with its header: $header" ;;
esac
[ "$header" = "$(head -n 1 "$work/cells.log")" ] || fail "the two forms of the log have different headers"
# 3000 encounters, then 300 more on the engine that the snapshot came from.
commits=$(grep -c '^{"seq":[0-9]*,"request":{"op":"commit"},"ok":true}$' "$work/demo.log")
[ "$commits" -eq 3300 ] || fail "the log holds $commits commits, expected 3300"
[ "$(wc -l <"$work/demo.log")" -eq "$(wc -l <"$work/cells.log")" ] || fail "the two forms of the log differ in length"

# The log is the run: a fresh engine answers its requests with the responses
# that the whole form of the log keeps. The configuration file holds the
# text of the header alone, without a line feed.
printf '%s' "$(printf '%s\n' "$header" | sed 's/^{"seq":1,"bv_log":2,"run":1,"library":{[^}]*},"config":\(.*\)}$/\1/')" >"$work/config.json"
tail -n +2 "$work/cells.log" | sed 's/^{"seq":[0-9]*,"request":\(.*\),"response":.*}$/\1/' >"$work/requests.jsonl"
tail -n +2 "$work/cells.log" | sed 's/^{"seq":[0-9]*,"request":.*,"response":\(.*\)}$/\1/' >"$work/responses.expected"
"$bv_run" --log "$work/replay.log" "$work/config.json" "$work/requests.jsonl" >"$work/responses.out" ||
  fail "bv-run could not replay the log"
cmp -s "$work/responses.expected" "$work/responses.out" || fail "replaying the log gave other responses"
"$bv_run" --log "$work/replay_cells.log" --log-cells "$work/config.json" "$work/requests.jsonl" >/dev/null ||
  fail "bv-run could not replay the log with --log-cells"
# The same configuration and requests give the same log from either host.
cmp -s "$work/demo.log" "$work/replay.log" || fail "bv-run's log of the same requests differs from the demo's"
cmp -s "$work/cells.log" "$work/replay_cells.log" ||
  fail "bv-run's log with cells of the same requests differs from the demo's"

"$demo" --log /dev/full >/dev/null 2>"$work/full.err"
status=$?
[ "$status" -eq 1 ] || fail "the demo ended with status $status on a log it cannot write, expected 1"
message=$(cat "$work/full.err")
[ "$message" = "learning_demo: cannot write /dev/full: No space left on device" ] ||
  fail "the demo said '$message' on a log it cannot write"

[ "$failures" -eq 0 ] || exit 1
exit 0
