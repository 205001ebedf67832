#!/bin/sh
# bv-evaluate's outputs and exit statuses: command_test.sh BV_EVALUATE SCRATCH
set -u
tool=$1
dir=$2
rm -rf "$dir" && mkdir -p "$dir"
failures=0

config='{"contexts":["day","night"],"decay":0.0,"exploration":0.1,"learning_rate":0.5,"max_update":1.0,"roles":[{"actions":["a","b"],"id":"r"}],"seed":7,"temperature":1.0}'
{
  echo "{\"bv_log\":1,\"config\":$config}"
  i=1
  while [ $i -le 40 ]; do
    echo "{\"request\":{\"op\":\"choose\",\"role\":\"r\",\"context\":\"night\",\"allowed\":[\"a\",\"b\"]},\"response\":{\"data\":{\"action\":\"a\",\"baseline\":false,\"decision_id\":$i,\"probabilities\":[{\"action\":\"a\",\"probability\":0.5},{\"action\":\"b\",\"probability\":0.5}]},\"ok\":true}}"
    echo "{\"request\":{\"op\":\"feedback\",\"decision_id\":$i,\"reward\":0.5,\"observed\":true},\"response\":{\"data\":{\"accepted\":true},\"ok\":true}}"
    echo '{"request":{"op":"commit"},"response":{"data":{},"ok":true}}'
    i=$((i + 1))
  done
} > "$dir/log.jsonl"
# Action a earns 1 and b earns -1, each logged with probability 0.5: a low
# temperature learns to prefer a, and earns more than the log's temperature 1.
{
  echo "{\"bv_log\":1,\"config\":$config}"
  i=1
  while [ $i -le 400 ]; do
    if [ $((i % 2)) -eq 0 ]; then action=a reward=1; else action=b reward=-1; fi
    echo "{\"request\":{\"op\":\"choose\",\"role\":\"r\",\"context\":\"night\",\"allowed\":[\"a\",\"b\"]},\"response\":{\"data\":{\"action\":\"$action\",\"baseline\":false,\"decision_id\":$i,\"probabilities\":[{\"action\":\"a\",\"probability\":0.5},{\"action\":\"b\",\"probability\":0.5}]},\"ok\":true}}"
    echo "{\"request\":{\"op\":\"feedback\",\"decision_id\":$i,\"reward\":$reward,\"observed\":true},\"response\":{\"data\":{\"accepted\":true},\"ok\":true}}"
    echo '{"request":{"op":"commit"},"response":{"data":{},"ok":true}}'
    i=$((i + 1))
  done
} > "$dir/two_rewards.jsonl"
echo "{\"bv_log\":1,\"config\":$config}" > "$dir/header_only.jsonl"
echo 'not json' > "$dir/broken.jsonl"
: > "$dir/empty.jsonl"
echo '{"contexts":["day"],"decay":0,"exploration":0.1,"learning_rate":0.5,"max_update":1,"roles":[{"actions":["a","b"],"id":"r"}],"seed":1,"temperature":1}' > "$dir/day_only.json"

# expect STATUS STDERR-TEXT ARGS...: the exit status and a part of the message.
expect() {
  status=$1
  message=$2
  shift 2
  "$tool" "$@" > "$dir/out" 2> "$dir/err" < /dev/null
  got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$message" "$dir/err"; then
    echo "FAIL: $* -> status $got, stderr: $(cat "$dir/err"); wanted $status and \"$message\""
    failures=$((failures + 1))
  fi
}

expect 2 "--set names an unknown parameter \`speed\`" "$dir/log.jsonl" --set speed=1
expect 2 "--grid temperature=0.1,hot: \`hot\` is not a number" "$dir/log.jsonl" --grid temperature=0.1,hot
expect 4 "line 1 of the log: " "$dir/broken.jsonl"
expect 5 "the log is empty" "$dir/empty.jsonl"
expect 5 "the log has no observed reward" "$dir/header_only.jsonl"
expect 6 "the candidate configuration has no context \`night\`, used at line 2 of the log" "$dir/log.jsonl" --configs "$dir/day_only.json"
expect 7 "temperature must be finite and in [0.01,10]" "$dir/log.jsonl" --grid temperature=0.5,20

# File errors name the file and the reason; a directory is called one.
mkdir -p "$dir/folder"
expect 3 "cannot read the log \`$dir/missing.jsonl\`: No such file or directory" "$dir/missing.jsonl"
expect 3 "cannot read the log \`$dir/folder\`: Is a directory" "$dir/folder"
expect 3 "cannot read $dir/folder: Is a directory" "$dir/log.jsonl" --configs "$dir/folder"

# Arguments: each message starts with the command's name and reads as a
# sentence; an unknown option is named before the missing log.
expect 2 "bv-evaluate: --jobs must be a whole number ≥ 0, not -1" "$dir/log.jsonl" --jobs -1
expect 2 "bv-evaluate: --seeds takes a whole number from 1 to 100000: \`abc\` is not a number" "$dir/log.jsonl" --seeds abc
expect 2 "bv-evaluate: unknown option --bogus" --bogus
expect 2 "bv-evaluate: missing LOG" --seeds 2
expect 2 "bv-evaluate: --set temperature=0.5 and --set temperature=0.3 both give temperature" \
  "$dir/log.jsonl" --set temperature=0.5 --set temperature=0.3
expect 2 "bv-evaluate: --grid temperature=0.1,0.2 and --grid temperature=0.3 both give temperature" \
  "$dir/log.jsonl" --grid temperature=0.1,0.2 --grid temperature=0.3
expect 2 "bv-evaluate: --set temperature=0.5 and --grid temperature=0.1,0.2 both give temperature" \
  "$dir/log.jsonl" --set temperature=0.5 --grid temperature=0.1,0.2
expect 2 "bv-evaluate: --grid temperature=0.1,0.10 lists the value 0.1 twice" "$dir/log.jsonl" --grid temperature=0.1,0.10
expect 2 "bv-evaluate: only one of LOG and the files of --configs can be standard input" - --configs -
expect 2 "bv-evaluate: --json needs a file name" "$dir/log.jsonl" --json ''
expect 2 "bv-evaluate: --json and --svg both write $dir/./same" "$dir/log.jsonl" --json "$dir/same" --svg "$dir/./same"
expect 2 "bv-evaluate: --json and --best both write to standard output" "$dir/log.jsonl" --json - --best -

# Every output is checked before the work: nothing is written when one of
# them cannot be.
expect 3 "bv-evaluate: cannot write $dir/no-such-dir/p.svg: No such file or directory" \
  "$dir/log.jsonl" --json "$dir/early.json" --best "$dir/early_best.json" --svg "$dir/no-such-dir/p.svg"
expect 3 "bv-evaluate: cannot write $dir/folder: Is a directory" "$dir/log.jsonl" --json "$dir/early.json" --svg "$dir/folder"
for file in early.json early_best.json; do
  [ -e "$dir/$file" ] && { echo "FAIL: $file was written although an output was refused"; failures=$((failures + 1)); }
done

# Standard output that fails is named, with the output status.
"$tool" "$dir/log.jsonl" --seeds 1 > /dev/full 2> "$dir/err"
status=$?
if [ "$status" -ne 3 ] || ! grep -qF "bv-evaluate: cannot write to standard output: No space left on device" "$dir/err"; then
  echo "FAIL: > /dev/full -> status $status, stderr: $(cat "$dir/err")"
  failures=$((failures + 1))
fi

# "-" is standard input for the log, standard output for an output (the
# table then stays out).
if ! "$tool" - --seeds 1 < "$dir/log.jsonl" > "$dir/out" 2> "$dir/err" || ! grep -q '^rank' "$dir/out"; then
  echo "FAIL: the log from standard input: $(cat "$dir/err")"
  failures=$((failures + 1))
fi
if ! "$tool" "$dir/log.jsonl" --seeds 1 --json - > "$dir/out" 2> "$dir/err" ||
    ! grep -q '^{"candidates":\[' "$dir/out" || grep -q '^rank' "$dir/out"; then
  echo "FAIL: --json -: $(cat "$dir/err")"
  failures=$((failures + 1))
fi

if ! "$tool" --version > "$dir/out" 2> "$dir/err" || ! grep -q '^bv-evaluate [0-9.]* (build [0-9a-f]\{16\})$' "$dir/out"; then
  echo "FAIL: --version: $(cat "$dir/out")"
  failures=$((failures + 1))
fi

# A pick: the table on stdout with the verdict last, nothing on stderr (not
# a terminal), every file.
if ! "$tool" "$dir/two_rewards.jsonl" --grid temperature=0.05,1 --seeds 2 --json "$dir/report.json" \
    --best "$dir/best.json" --svg "$dir/report.svg" --require-pick > "$dir/out" 2> "$dir/err"; then
  echo "FAIL: the run failed: $(cat "$dir/err")"
  failures=$((failures + 1))
fi
[ -s "$dir/err" ] && { echo "FAIL: stderr is not empty"; failures=$((failures + 1)); }
grep -q '^rank' "$dir/out" || { echo "FAIL: no table"; failures=$((failures + 1)); }
grep -q '^verdict: pick temperature=0.05: ' "$dir/out" || { echo "FAIL: no pick: $(cat "$dir/out")"; failures=$((failures + 1)); }
grep -q '^{"candidates":\[' "$dir/report.json" || { echo "FAIL: no report"; failures=$((failures + 1)); }
grep -q '"verdict":{.*"kind":"pick",.*"pick":"temperature=0.05"' "$dir/report.json" || { echo "FAIL: no verdict in the report"; failures=$((failures + 1)); }
grep -q '^{"contexts":\["day","night"\].*"temperature":0.05}$' "$dir/best.json" || { echo "FAIL: no best configuration"; failures=$((failures + 1)); }
grep -q '^<svg' "$dir/report.svg" || { echo "FAIL: no picture"; failures=$((failures + 1)); }

# No pick: --best leaves a file at its path as it was and the table says so;
# every verdict exits 0, and --require-pick gives each other verdict its status.
# verdict STATUS TEXT ARGS...
verdict() {
  status=$1
  text=$2
  shift 2
  echo 'as it was' > "$dir/kept.json"
  "$tool" "$@" --seeds 2 --best "$dir/kept.json" > "$dir/out" 2> "$dir/err"
  got=$?
  if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$dir/out" || [ "$(cat "$dir/kept.json")" != 'as it was' ] ||
      ! grep -qF "no best configuration written to $dir/kept.json: the verdict is not a pick" "$dir/out"; then
    echo "FAIL: $* -> status $got, best $(cat "$dir/kept.json"), out: $(cat "$dir/out")"
    failures=$((failures + 1))
  fi
}
verdict 0 "verdict: indistinguishable: the top 2 cannot be told apart" "$dir/two_rewards.jsonl" --grid temperature=0.05,0.06
verdict 8 "verdict: indistinguishable: the top 2 cannot be told apart" "$dir/two_rewards.jsonl" --grid temperature=0.05,0.06 --require-pick
verdict 0 "verdict: no candidate beats the log's configuration" "$dir/two_rewards.jsonl" --grid temperature=2,3
verdict 9 "verdict: no candidate beats the log's configuration" "$dir/two_rewards.jsonl" --grid temperature=2,3 --require-pick
# Rewards all alike: nothing beats the log's configuration.
verdict 9 "verdict: no candidate beats the log's configuration" "$dir/log.jsonl" --grid temperature=0.5,1 --require-pick

# A candidate may list a role's actions in another order than the log.
echo '{"contexts":["night","day"],"decay":0,"exploration":0.1,"learning_rate":0.5,"max_update":1,"roles":[{"actions":["b","a"],"id":"r"}],"seed":1,"temperature":0.05}' > "$dir/reordered.json"
if ! "$tool" "$dir/two_rewards.jsonl" --configs "$dir/reordered.json" --seeds 2 > "$dir/out" 2> "$dir/err" ||
    ! grep -q '^verdict: pick temperature=0.05: ' "$dir/out"; then
  echo "FAIL: a candidate with its actions in another order: $(cat "$dir/err") $(cat "$dir/out")"
  failures=$((failures + 1))
fi

# Options before the log; --set takes one value each time.
if ! "$tool" --set temperature=0.5 --set exploration=0.2 "$dir/log.jsonl" --seeds 1 > "$dir/out" 2> "$dir/err" ||
    ! grep -q 'exploration=0.2 temperature=0.5' "$dir/out"; then
  echo "FAIL: options before the log: $(cat "$dir/err")"
  failures=$((failures + 1))
fi

# A log of another library: the report is made, with a warning on stderr and
# in the report.
{
  echo "{\"bv_log\":2,\"library\":{\"build\":\"0123456789abcdef\",\"version\":\"0.9.0\"},\"config\":$config}"
  tail -n +2 "$dir/log.jsonl"
} > "$dir/other_library.jsonl"
if ! "$tool" "$dir/other_library.jsonl" --seeds 1 --json "$dir/other.json" > "$dir/out" 2> "$dir/err" ||
    ! grep -q '^bv-evaluate: warning: the log was written by library 0.9.0 build 0123456789abcdef; this evaluator is ' "$dir/err" ||
    ! grep -q '"warnings":\["the log was written by library 0.9.0' "$dir/other.json"; then
  echo "FAIL: no warning of the other library: $(cat "$dir/err")"
  failures=$((failures + 1))
fi

# A full disk while the outputs are written replaces none of them: the
# complete set of the first run stays, and no temporary file is left. (The
# best configuration is written only on a pick: a file there beforehand
# stands for it either way.)
echo '{}' > "$dir/set_best.json"
"$tool" "$dir/log.jsonl" --grid temperature=0.5,1 --seeds 2 --json "$dir/set.json" --best "$dir/set_best.json" \
  --svg "$dir/set.svg" > /dev/null 2> "$dir/err" || { echo "FAIL: the first set: $(cat "$dir/err")"; failures=$((failures + 1)); }
for file in set.json set_best.json set.svg; do cp "$dir/$file" "$dir/$file.kept"; done
(
  trap '' XFSZ
  ulimit -f 4
  "$tool" "$dir/log.jsonl" --grid temperature=0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8 --seeds 2 --json "$dir/set.json" \
    --best "$dir/set_best.json" --svg "$dir/set.svg" 2> "$dir/err"
  echo $? > "$dir/status"
) | cat > /dev/null
if ! grep -qF "File too large" "$dir/err" || [ "$(cat "$dir/status")" -ne 3 ]; then
  echo "FAIL: the full disk: status $(cat "$dir/status"), stderr: $(cat "$dir/err")"
  failures=$((failures + 1))
fi
for file in set.json set_best.json set.svg; do
  cmp -s "$dir/$file" "$dir/$file.kept" || { echo "FAIL: $file changed on a full disk"; failures=$((failures + 1)); }
done
[ -z "$(find "$dir" -name '.set*')" ] || { echo "FAIL: temporary files were left"; failures=$((failures + 1)); }

# Killed at points spread over a run that writes a report of some
# megabytes, 20 times: the report is always the old one or the new one,
# whole.
temperatures=$(seq -s, 0.01 0.01 9.99)
explorations=$(seq -s, 0.01 0.01 0.1)
big() { "$tool" "$dir/log.jsonl" --grid "temperature=$temperatures" --grid "exploration=$explorations" --seeds 1 "$@"; }
big --json "$dir/big.new" > /dev/null 2>&1 || { echo "FAIL: the big report"; failures=$((failures + 1)); }
cp "$dir/report.json" "$dir/big.json"
kill_at=0
while [ $kill_at -lt 20 ]; do
  big --json "$dir/big.json" > /dev/null 2>&1 &
  sleep "0.$(printf '%03d' $((kill_at * 15)))"
  kill -9 $! 2> /dev/null
  wait $! 2> /dev/null
  if ! cmp -s "$dir/big.json" "$dir/report.json" && ! cmp -s "$dir/big.json" "$dir/big.new"; then
    echo "FAIL: killed after 0.$(printf '%03d' $((kill_at * 15))) s, the report is neither the old nor the new one"
    failures=$((failures + 1))
  fi
  kill_at=$((kill_at + 1))
done

[ "$failures" -eq 0 ] || exit 1
echo "all bv-evaluate cases passed"
