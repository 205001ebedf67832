#!/bin/sh
# End-to-end checks of bv-run against the shared library.
#
#   bv_run_test.sh GROUP BV_RUN WORK_DIR
#
# GROUP is one of: requests bad_config missing_file outputs round_trip usage log.
# Scratch files go to WORK_DIR, which is emptied first. Every failed check is
# reported on standard error; the exit status is 1 if any check failed.
set -u

if [ $# -ne 3 ]; then
  echo "usage: $0 GROUP BV_RUN WORK_DIR" >&2
  exit 2
fi
group=$1
bv_run=$2
work=$3
data=$(cd "$(dirname "$0")/data" && pwd) || exit 2
config=$data/worked.json

rm -rf "$work" && mkdir -p "$work" || exit 2
program=$bv_run
# shellcheck source=tools/tests/checks.sh
. "$(dirname "$0")/checks.sh"

# expect_stderr_prefix NAME PREFIX: standard error is one line starting with PREFIX.
expect_stderr_prefix() {
  text=$(cat "$work/$1.err")
  lines=$(wc -l <"$work/$1.err")
  case $text in
    "$2"*) [ "$lines" -eq 1 ] || fail "$1: standard error has $lines lines: '$text'" ;;
    *) fail "$1: standard error is '$text', expected it to start with '$2'" ;;
  esac
}

# same_build LOG: the log with the library's build id in each header set to
# zeros, as the expected logs hold it.
same_build() {
  sed 's/^{"bv_log":2,"library":{"build":"[0-9a-f]\{16\}"/{"bv_log":2,"library":{"build":"0000000000000000"/' "$1"
}

# expect_no_file PATH
expect_no_file() {
  [ ! -e "$1" ] || fail "$1 was written although the run failed"
}

all_requests=$work/all.jsonl
all_expected=$work/all.expected
cat "$data/first.jsonl" "$data/second.jsonl" >"$all_requests"
cat "$data/first.expected" "$data/second.expected" >"$all_expected"

case $group in
requests)
  # The same requests through every way of handing them over; blank
  # lines get no response, a last line without a line feed does.
  cp "$all_requests" "$work/stdin.in"
  cp "$all_requests" "$work/dash.in"
  printf '%s' "$(cat "$all_requests")" >"$work/unterminated.jsonl"
  awk '{ printf "%s\r\n", $0 }' "$all_requests" >"$work/crlf.jsonl"
  run file "$config" "$all_requests"
  run stdin "$config"
  run dash "$config" -
  run unterminated "$config" "$work/unterminated.jsonl"
  run crlf "$config" "$work/crlf.jsonl"
  for name in file stdin dash unterminated crlf; do
    expect_status "$name" 0
    expect_stdout "$name" "$all_expected"
    expect_quiet "$name"
  done

  # A line that is not UTF-8 is answered by the engine like any other.
  printf '\377\n{"op":"inspect"}\n' >"$work/not_utf8.in"
  cat >"$work/not_utf8.expected" <<'EOF'
{"error":"JSON must be valid UTF-8","ok":false}
{"data":{"cells":[{"action":"a","context":"c","probability":0.5,"role":"r","samples":0,"score":0.0},{"action":"b","context":"c","probability":0.5,"role":"r","samples":0,"score":0.0}],"encounter":0,"pending":0,"queued":0,"version":1},"ok":true}
EOF
  run not_utf8 "$config"
  expect_status not_utf8 0
  expect_stdout not_utf8 "$work/not_utf8.expected"

  # A NUL byte cannot cross the C interface: the run stops at that line
  # after answering the lines before it.
  printf '{"op":"choose","role":"r","context":"c","allowed":["b","a"]}\n{"op":"in\000spect"}\n{"op":"inspect"}\n' \
    >"$work/nul.jsonl"
  head -n 1 "$data/first.expected" >"$work/nul.expected"
  run nul "$config" "$work/nul.jsonl"
  expect_status nul 1
  expect_stdout nul "$work/nul.expected"
  expect_stderr nul "bv-run: $work/nul.jsonl:2: request contains a NUL byte"

  # No requests at all: nothing to answer, nothing to report.
  : >"$work/empty.jsonl"
  run empty "$config" "$work/empty.jsonl"
  expect_status empty 0
  expect_stdout empty "$work/empty.jsonl"
  ;;

bad_config)
  # NAME|CONFIGURATION (printf %b escapes)|MESSAGE FROM THE ENGINE
  while IFS='|' read -r name text message; do
    printf '%b' "$text" >"$work/$name.json"
    run "$name" "$work/$name.json" "$all_requests"
    expect_status "$name" 1
    expect_stdout "$name" /dev/null
    expect_stderr "$name" "bv-run: $work/$name.json: $message"
  done <<'EOF'
empty||invalid config JSON: EOF while parsing a value at line 1 column 0
duplicate_key|{"seed":7,"seed":1}|invalid config JSON: duplicate field `seed` at line 1 column 16
second_line|{"seed":7\n}|invalid config JSON: missing field `roles` at line 2 column 1
no_roles|{"seed":0,"roles":[],"contexts":["c"],"learning_rate":0.5,"exploration":0,"temperature":1,"decay":0,"max_update":1}|expected 1..32 roles
zero_learning_rate|{"seed":0,"roles":[{"id":"r","actions":["a"]}],"contexts":["c"],"learning_rate":0,"exploration":0,"temperature":1,"decay":0,"max_update":1}|learning_rate must be positive
cold_temperature|{"seed":0,"roles":[{"id":"r","actions":["a"]}],"contexts":["c"],"learning_rate":1,"exploration":0,"temperature":0.001,"decay":0,"max_update":1}|temperature must be finite and in [0.01,10]
EOF
  # A configuration file holding a NUL byte would be cut short at it.
  printf '{"seed":0}\000' >"$work/nul.json"
  run nul "$work/nul.json"
  expect_status nul 1
  expect_stderr nul "bv-run: $work/nul.json: contains a NUL byte"
  ;;

missing_file)
  # Each file that bv-run reads or writes, missing or unusable: the message
  # names the file and nothing is answered.
  missing=$work/no-such-file
  run config "$missing" "$all_requests"
  expect_stderr config "bv-run: cannot read $missing: No such file or directory"
  run config_is_directory "$work" "$all_requests"
  expect_stderr config_is_directory "bv-run: cannot read $work: Is a directory"
  run requests "$config" "$missing"
  expect_stderr requests "bv-run: cannot read $missing: No such file or directory"
  run requests_is_directory "$config" "$work"
  expect_stderr requests_is_directory "bv-run: cannot read $work: Is a directory"
  run restore --restore "$missing" "$config" "$all_requests"
  expect_stderr restore "bv-run: cannot read $missing: No such file or directory"
  for name in config config_is_directory requests requests_is_directory restore; do
    expect_status "$name" 1
    expect_stdout "$name" /dev/null
  done

  # The snapshot's file is checked before the first request: a folder that
  # does not exist, or a directory, answers nothing.
  run save --save "$work/no-such-dir/snapshot.json" "$config" "$all_requests"
  expect_status save 1
  expect_stdout save /dev/null
  expect_stderr save "bv-run: cannot write $work/no-such-dir/snapshot.json: No such file or directory"
  run save_directory --save "$work" "$config" "$all_requests"
  expect_status save_directory 1
  expect_stdout save_directory /dev/null
  expect_stderr save_directory "bv-run: cannot write $work: Is a directory"
  ;;

outputs)
  # A snapshot larger than the file size limit below: 32 actions in 16 contexts.
  actions=$(i=0; while [ $i -lt 32 ]; do printf '"action_%02d",' $i; i=$((i + 1)); done)
  contexts=$(i=0; while [ $i -lt 16 ]; do printf '"context_%02d",' $i; i=$((i + 1)); done)
  printf '{"seed":3,"roles":[{"id":"r","actions":[%s]}],"contexts":[%s],"learning_rate":0.5,"exploration":0.1,"temperature":1,"decay":0,"max_update":1}\n' \
    "${actions%,}" "${contexts%,}" >"$work/big.json"
  printf '%s\n' '{"op":"choose","role":"r","context":"context_03","allowed":["action_01","action_02"]}' \
    '{"op":"feedback","decision_id":1,"reward":0.5,"observed":true}' '{"op":"commit"}' >"$work/train.jsonl"
  run complete --save "$work/kept.snapshot" "$work/big.json" "$work/train.jsonl"
  expect_status complete 0
  cp "$work/kept.snapshot" "$work/kept.expected"
  [ "$(wc -c <"$work/kept.snapshot")" -gt 8192 ] || fail "complete: the snapshot is too small for the check below"
  # A full disk while the new snapshot is written leaves the complete one
  # in place, and no temporary file beside it. The responses go through a
  # pipe, which the file size limit leaves alone.
  (
    trap '' XFSZ
    ulimit -f 8
    "$bv_run" --save "$work/kept.snapshot" "$work/big.json" "$work/train.jsonl" 2>"$work/full.err"
    echo $? >"$work/full.status"
  ) | cat >"$work/full.out"
  expect_status full 1
  expect_stderr full "bv-run: cannot write $work/kept.snapshot: File too large"
  expect_file full "$work/kept.snapshot" "$work/kept.expected"
  leftover=$(find "$work" -name '.kept.snapshot.*' | wc -l)
  [ "$leftover" -eq 0 ] || fail "full: $leftover temporary files were left behind"

  # "-" is standard output for --save (after the responses) and standard
  # input for the configuration.
  cp "$work/big.json" "$work/dash_config.in"
  run dash_config --save - - "$work/train.jsonl"
  expect_status dash_config 0
  { cat "$work/complete.out"; cat "$work/kept.expected"; } >"$work/dash_config.expected"
  expect_stdout dash_config "$work/dash_config.expected"

  # The snapshot and the log cannot share a file (links followed).
  ln -s "$work/shared" "$work/link"
  run shared --save "$work/shared" --log "$work/link" "$config" "$all_requests"
  expect_status shared 2
  expect_stdout shared /dev/null
  expect_stderr shared "bv-run: --save and --log both write $work/link"
  expect_no_file "$work/shared"

  # The snapshot to restore may come from standard input.
  cp "$work/kept.snapshot" "$work/restore_dash.in"
  run restore_dash --restore - --save "$work/restored.snapshot" "$work/big.json" /dev/null
  expect_status restore_dash 0
  expect_file restore_dash "$work/restored.snapshot" "$work/kept.expected"

  # Standard output that fails is named with the reason.
  "$bv_run" "$config" "$all_requests" >/dev/full 2>"$work/stdout_full.err"
  echo $? >"$work/stdout_full.status"
  expect_status stdout_full 1
  expect_stderr stdout_full "bv-run: cannot write responses to standard output: No space left on device"
  ;;

round_trip)
  # Saving after the first half and restoring before the second gives the
  # responses of the uninterrupted run.
  snapshot=$work/first.snapshot.json
  run first --save "$snapshot" "$config" "$data/first.jsonl"
  expect_status first 0
  expect_stdout first "$data/first.expected"
  # The file holds the data document of the snapshot response.
  tail -n 1 "$data/first.expected" | sed -e 's/^{"data"://' -e 's/,"ok":true}$//' >"$work/first.snapshot.expected"
  cmp -s "$work/first.snapshot.expected" "$snapshot" || fail "first: the saved snapshot is not the snapshot document"

  run second --restore "$snapshot" --save="$work/second.snapshot.json" "$config" "$data/second.jsonl"
  expect_status second 0
  expect_stdout second "$data/second.expected"
  cat "$work/first.out" "$work/second.out" >"$work/resumed.out"
  cmp -s "$all_expected" "$work/resumed.out" || fail "save and restore changed the responses"

  # The second snapshot carries the state after the last commit.
  echo '{"op":"inspect"}' >"$work/inspect.in"
  tail -n 1 "$data/second.expected" >"$work/inspect.expected"
  run inspect --restore="$work/second.snapshot.json" "$config"
  expect_status inspect 0
  expect_stdout inspect "$work/inspect.expected"

  # Restoring and saving the same file in one run.
  cp "$snapshot" "$work/same.json"
  run same --restore "$work/same.json" --save "$work/same.json" "$config" /dev/null
  expect_status same 0
  cmp -s "$snapshot" "$work/same.json" || fail "same: restore then save changed the snapshot"

  # No snapshot in the middle of an encounter.
  head -n 1 "$data/first.jsonl" >"$work/open.jsonl"
  head -n 1 "$data/first.expected" >"$work/open.expected"
  run open --save "$work/open.snapshot.json" "$config" "$work/open.jsonl"
  expect_status open 1
  expect_stdout open "$work/open.expected"
  expect_stderr open "bv-run: cannot save a snapshot to $work/open.snapshot.json: snapshot requires a clean encounter boundary; commit first"
  expect_no_file "$work/open.snapshot.json"

  # Snapshots the engine refuses: the engine's message, no response.
  sed 's/"seed":0/"seed":1/' "$config" >"$work/other.json"
  run other_config --restore "$snapshot" "$work/other.json" "$all_requests"
  expect_stderr other_config "bv-run: cannot restore $snapshot: snapshot configuration does not match engine; the snapshot's configuration differs in its parameters (seed); bv-migrate carries what it learned over to this configuration"
  # The engine's message first, then what differs.
  sed 's/"actions":\["a","b"\]/"actions":["b","a","x"]/; s/"contexts":\["c"\]/"contexts":["c","d"]/; s/"decay":0/"decay":0.5/' \
    "$config" >"$work/reshaped.json"
  run reshaped --restore "$snapshot" "$work/reshaped.json" "$all_requests"
  expect_stderr reshaped "bv-run: cannot restore $snapshot: snapshot configuration does not match engine; the snapshot's configuration differs in its contexts (added: d), actions (of r) and parameters (decay); bv-migrate carries what it learned over to this configuration"
  sed 's/"version":1/"version":2/' "$snapshot" >"$work/version2.json"
  run version2 --restore "$work/version2.json" "$config" "$all_requests"
  expect_stderr version2 "bv-run: cannot restore $work/version2.json: unsupported snapshot version"
  echo 'not a snapshot' >"$work/garbage.json"
  run garbage --restore "$work/garbage.json" "$config" "$all_requests"
  expect_stderr_prefix garbage "bv-run: cannot restore $work/garbage.json: invalid request: "
  refused=""
  # NAME|SNAPSHOT FILE|MESSAGE FROM THE ENGINE, escapes resolved
  while IFS='|' read -r name text message; do
    printf '%s\n' "$text" >"$work/$name.json"
    run "$name" --restore "$work/$name.json" "$config" "$all_requests"
    expect_stderr "$name" "bv-run: cannot restore $work/$name.json: $message"
    refused="$refused $name"
  done <<'EOF'
quoted_key|{"q\"uo\\te":1}|invalid request: unknown field `q"uo\te`, expected one of `version`, `config`, `encounter`, `next_decision_id`, `rng_state`, `cells`
not_an_object|7|invalid request: invalid type: integer `7`, expected struct Snapshot
EOF
  for name in other_config version2 garbage $refused; do
    expect_status "$name" 1
    expect_stdout "$name" /dev/null
  done
  ;;

usage)
  run help --help
  expect_status help 0
  grep -q '^Usage: bv-run ' "$work/help.out" || fail "help: no usage line on standard output"
  run version --version
  expect_status version 0
  grep -q '^bv-run [0-9]*\.[0-9]*\.[0-9]* (build [0-9a-f]\{16\})$' "$work/version.out" ||
    fail "version: '$(cat "$work/version.out")'"
  run empty_save --save '' "$config"
  expect_status empty_save 2
  [ "$(head -n 1 "$work/empty_save.err")" = "bv-run: --save needs a file name" ] ||
    fail "empty_save: standard error is '$(cat "$work/empty_save.err")'"
  grep -q 'skipped' "$work/help.out" || fail "help: blank lines are not explained"
  expect_quiet help

  # NAME|ARGUMENTS (split at blanks)|FIRST LINE ON STANDARD ERROR
  while IFS='|' read -r name arguments message; do
    # shellcheck disable=SC2086
    run "$name" $arguments
    expect_status "$name" 2
    expect_stdout "$name" /dev/null
    first_line=$(head -n 1 "$work/$name.err")
    [ "$first_line" = "$message" ] || fail "$name: standard error starts with '$first_line', expected '$message'"
    grep -q '^Usage: bv-run ' "$work/$name.err" || fail "$name: no usage line on standard error"
  done <<EOF
no_arguments||bv-run: missing CONFIG
too_many|$config a b|bv-run: unexpected argument b
unknown_option|--verbose $config|bv-run: unknown option --verbose
unknown_before_missing|--verbose|bv-run: unknown option --verbose
stdin_twice|- -|bv-run: only one of CONFIG, REQUESTS and --restore can be standard input
log_stdout|--log - $config|bv-run: --log needs a file: standard output carries the responses
restore_without_file|$config --restore|bv-run: --restore needs a file name
save_empty_name|--save= $config|bv-run: --save needs a file name
save_twice|--save a --save b $config|bv-run: --save is given more than once
log_without_file|$config --log|bv-run: --log needs a file name
log_twice|--log a --log b $config|bv-run: --log is given more than once
log_cells_alone|--log-cells $config|bv-run: --log-cells needs --log
EOF
  ;;

log)
  # A configuration over several lines, with a carriage return and a tab; a
  # request over 2 MiB, one that is not UTF-8 and one ended by a carriage
  # return come before the requests of log.jsonl. The log leaves out what
  # never reached the engine (the over-size text, the text that is not UTF-8,
  # the request without "op") and keeps what the engine refused.
  printf '{\n  "seed": 0,\r\n  "roles": [{"id": "r", "actions": ["a", "b"]}],\n\t"contexts": ["c"],\n  "learning_rate": 0.5, "exploration": 0, "temperature": 1, "decay": 0, "max_update": 1\n}\n' \
    >"$work/config.json"
  {
    printf '{"op":"inspect"}'
    head -c 2097137 /dev/zero | tr '\000' ' '
    printf '\n\377\n{"op":"snapshot"}\r\n'
    cat "$data/log.jsonl"
  } >"$work/requests.jsonl"
  run plain "$work/config.json" "$work/requests.jsonl"
  expect_status plain 0
  # Each form of the log, the short lines and the whole responses, with the
  # build id of the library in the header set aside.
  for form in logged cells; do
    option=
    expected=$data/log.expected
    if [ "$form" = cells ]; then
      option=--log-cells
      expected=$data/log_cells.expected
    fi
    run "$form" --log "$work/$form.log" $option "$work/config.json" "$work/requests.jsonl"
    expect_status "$form" 0
    expect_quiet "$form"
    expect_stdout "$form" "$work/plain.out"
    same_build "$work/$form.log" >"$work/$form.plain.log"
    expect_file "$form" "$work/$form.plain.log" "$expected"
  done

  # The shared table of cases, which every host's tests run, in both forms.
  cases=$(cd "$(dirname "$0")/../../tests/log_cases" && pwd) || exit 2
  for form in expected expected_cells; do
    option=
    [ "$form" = expected_cells ] && option=--log-cells
    run "cases_$form" --log "$work/cases_$form.log" $option "$cases/config.json" "$cases/requests.jsonl"
    expect_status "cases_$form" 0
    same_build "$work/cases_$form.log" >"$work/cases_$form.plain.log"
    expect_file "cases_$form" "$work/cases_$form.plain.log" "$cases/$form.jsonl"
  done

  # A log is appended to: a second run adds its header and lines after the first's.
  cp "$work/logged.log" "$work/appended.log"
  run appended --log="$work/appended.log" "$work/config.json" "$work/requests.jsonl"
  expect_status appended 0
  cat "$data/log.expected" "$data/log.expected" >"$work/appended.expected"
  same_build "$work/appended.log" >"$work/appended.plain.log"
  expect_file appended "$work/appended.plain.log" "$work/appended.expected"

  # A run appended to a log whose last line was torn (a run stopped while
  # writing it) starts its header on a line of its own.
  printf '{"request":{"op":"commit"},"ok":tr' >"$work/torn.log"
  run torn --log "$work/torn.log" "$work/config.json" "$work/requests.jsonl"
  expect_status torn 0
  { printf '{"request":{"op":"commit"},"ok":tr\n'; cat "$data/log.expected"; } >"$work/torn.expected"
  same_build "$work/torn.log" >"$work/torn.plain.log"
  expect_file torn "$work/torn.plain.log" "$work/torn.expected"

  # Restore and save are requests like any other: the restore with the
  # snapshot file's text (its line feed a blank), the save as a snapshot.
  snapshot=$work/first.snapshot.json
  run first --save "$snapshot" "$config" "$data/first.jsonl"
  expect_status first 0
  run resumed --restore "$snapshot" --save "$work/again.json" --log "$work/resumed.log" "$config" /dev/null
  expect_status resumed 0
  {
    printf '{"bv_log":2,"library":{"build":"0000000000000000","version":"1.0.0"},"config":%s }\n' "$(cat "$config")"
    printf '{"request":{"op":"restore","snapshot":%s },"ok":true}\n' "$(cat "$snapshot")"
    printf '{"request":{"op":"snapshot"},"ok":true}\n'
  } >"$work/resumed.expected"
  same_build "$work/resumed.log" >"$work/resumed.plain.log"
  expect_file resumed "$work/resumed.plain.log" "$work/resumed.expected"

  # A write that fails ends the run with the file's name and the cause: the
  # header is written when the log is opened, so a full device stops the
  # run before the first request.
  run full --log /dev/full "$work/config.json" "$work/requests.jsonl"
  expect_status full 1
  expect_stdout full /dev/null
  expect_stderr full "bv-run: cannot write /dev/full: No space left on device"
  # A file that stops growing half way: the header fits, the lines due at
  # the first commit (the eighth answer) do not. The responses go through a
  # pipe, which the file size limit leaves alone.
  (
    trap '' XFSZ
    ulimit -f 1
    "$bv_run" --log "$work/limited.log" "$work/config.json" "$work/requests.jsonl" 2>"$work/limited.err"
    echo $? >"$work/limited.status"
  ) | cat >"$work/limited.out"
  expect_status limited 1
  head -n 8 "$work/plain.out" >"$work/limited.expected"
  expect_stdout limited "$work/limited.expected"
  expect_stderr limited "bv-run: cannot write $work/limited.log: File too large"

  # A log that cannot be opened: no request is answered.
  run no_dir --log "$work/no-such-dir/run.log" "$config" "$all_requests"
  expect_status no_dir 1
  expect_stdout no_dir /dev/null
  expect_stderr no_dir "bv-run: cannot write $work/no-such-dir/run.log: No such file or directory"

  # An engine that could not be created writes no log.
  printf '{"seed":7}' >"$work/refused.json"
  run refused --log "$work/refused.log" "$work/refused.json" "$all_requests"
  expect_status refused 1
  expect_no_file "$work/refused.log"
  ;;

*)
  echo "unknown group $group" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || exit 1
exit 0
