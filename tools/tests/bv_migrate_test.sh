#!/bin/sh
# End-to-end checks of bv-migrate, with snapshots saved by bv-run.
#
#   bv_migrate_test.sh GROUP BV_MIGRATE BV_RUN WORK_DIR
#
# GROUP is one of: same_config changed_config options errors usage renames.
# Scratch files go to WORK_DIR, which is emptied first. Every failed check is
# reported on standard error; the exit status is 1 if any check failed.
set -u

if [ $# -ne 4 ]; then
  echo "usage: $0 GROUP BV_MIGRATE BV_RUN WORK_DIR" >&2
  exit 2
fi
group=$1
bv_migrate=$2
bv_run=$3
work=$4
data=$(cd "$(dirname "$0")/data" && pwd) || exit 2
config=$data/worked.json

rm -rf "$work" && mkdir -p "$work" || exit 2
program=$bv_migrate
# shellcheck source=tools/tests/checks.sh
. "$(dirname "$0")/checks.sh"

# expect_stderr_line NAME LINE: standard error has that line among others.
expect_stderr_line() {
  grep -qxF -- "$2" "$work/$1.err" || fail "$1: standard error lacks '$2': $(cat "$work/$1.err")"
}

expect_no_file() {
  [ ! -e "$1" ] || fail "$1 was written although the run failed"
}

# Eight encounters of one choice each on the worked configuration, the
# rewards depending on the action; bv-run saves the snapshot.
trained=$work/trained.snapshot
: >"$work/train.jsonl"
i=1
while [ $i -le 8 ]; do
  printf '{"op":"choose","role":"r","context":"c","allowed":["a","b"]}\n' >>"$work/train.jsonl"
  printf '{"op":"feedback","decision_id":%d,"reward":0.%d,"observed":true}\n{"op":"commit"}\n' $i $i >>"$work/train.jsonl"
  i=$((i + 1))
done
"$bv_run" --save "$trained" "$config" "$work/train.jsonl" >/dev/null || exit 2

# A configuration that adds the action "c" to the role.
wider=$work/wider.json
sed 's/"actions":\["a","b"\]/"actions":["a","b","c"]/' "$config" >"$wider"

case $group in
same_config)
  # The same configuration gives back the saved file byte for byte, from a
  # file or from standard input.
  run file "$trained" "$config"
  cp "$trained" "$work/stdin.in"
  run stdin - "$config"
  cp "$config" "$work/config_stdin.in"
  run config_stdin "$trained" -
  for name in file stdin config_stdin; do
    expect_status "$name" 0
    expect_file "$name" "$work/$name.out" "$trained"
  done
  expect_stderr_line file "bv-migrate: cells: 2 kept, 0 added, 0 dropped"
  expect_stderr_line file "bv-migrate: parameters: unchanged"
  expect_stderr_line file "bv-migrate: generator state: carried over (same seed)"
  run quiet -q "$trained" "$config"
  expect_status quiet 0
  expect_quiet quiet
  expect_file quiet "$work/quiet.out" "$trained"
  ;;

changed_config)
  # The migrated snapshot restores in bv-run with the new configuration, the
  # old cells as they were and the new one unobserved.
  run wider "$trained" "$wider"
  expect_status wider 0
  expect_stderr_line wider "bv-migrate: cells: 2 kept, 1 added, 0 dropped"
  expect_stderr_line wider "bv-migrate: actions of role \`r\`: kept \`a\`, \`b\`; added \`c\`"
  echo '{"op":"inspect"}' >"$work/inspect.jsonl"
  "$bv_run" --restore "$work/wider.out" "$wider" "$work/inspect.jsonl" >"$work/new.inspect" ||
    fail "bv-run does not restore the migrated snapshot"
  "$bv_run" --restore "$trained" "$config" "$work/inspect.jsonl" >"$work/old.inspect" || exit 2
  # The cells of a and b, without their probabilities, which the new action changes.
  cells() { sed -e 's/"probability":[^,]*,//g' -e 's/},{/}\n{/g' "$1" | grep -e '"action":"a"' -e '"action":"b"' | sed -e 's/^.*{"action"/{"action"/' -e 's/}.*$/}/'; }
  cells "$work/old.inspect" >"$work/old.cells"
  cells "$work/new.inspect" >"$work/new.cells"
  [ "$(wc -l <"$work/old.cells")" -eq 2 ] || fail "the old inspection has no two cells: $(cat "$work/old.inspect")"
  expect_file wider "$work/new.cells" "$work/old.cells"
  grep -qF '{"action":"c","context":"c","probability":' "$work/new.inspect" ||
    fail "the new inspection lacks the cell of c: $(cat "$work/new.inspect")"
  grep -qF '"role":"r","samples":0,"score":0.0}' "$work/new.inspect" || fail "the new cell is not unobserved"
  ;;

options)
  # --report writes the JSON report, -o the snapshot, and standard output
  # stays empty.
  run files -q --report "$work/report.json" -o "$work/out.snapshot" "$trained" "$wider"
  expect_status files 0
  expect_quiet files
  expect_file files "$work/files.out" /dev/null
  grep -qF '"cells":{"added":1,"dropped":0,"kept":2,"renamed":0}' "$work/report.json" ||
    fail "the report lacks the cell counts: $(cat "$work/report.json")"
  [ "$(wc -l <"$work/report.json")" -eq 1 ] || fail "the report is not one line"
  run stdout -q "$trained" "$wider"
  expect_file files "$work/out.snapshot" "$work/stdout.out"
  # --reseed starts the generator from the seed (0 in the worked configuration).
  run reseed --reseed "$trained" "$config"
  expect_status reseed 0
  grep -qF '"rng_state":"0000000000000000"' "$work/reseed.out" || fail "--reseed kept the old generator state"
  grep -qF '"rng_state":"0000000000000000"' "$trained" && fail "the trained snapshot is still at the seed"
  expect_stderr_line reseed "bv-migrate: generator state: reset to the seed's start (reseed asked for)"
  ;;

errors)
  # Each refusal: exit status 1, its message, and no output anywhere.
  printf '{"version":1,' >"$work/cut.snapshot"
  sed 's/"version":1/"version":3/' "$trained" >"$work/v3.snapshot"
  sed 's/"score":[^}]*}/"score":2.0}/' "$trained" >"$work/score.snapshot"
  printf '{"seed":0}' >"$work/bad.json"
  # NAME|SNAPSHOT|CONFIG|MESSAGE
  while IFS='|' read -r name snapshot new_config message; do
    run "$name" --report "$work/$name.report" -o "$work/$name.output" "$snapshot" "$new_config"
    expect_status "$name" 1
    expect_stderr "$name" "bv-migrate: $message"
    expect_no_file "$work/$name.report"
    expect_no_file "$work/$name.output"
    expect_file "$name" "$work/$name.out" /dev/null
  done <<EOF
not_json|$work/cut.snapshot|$config|the snapshot is not JSON: EOF while parsing a value at line 1 column 13
not_snapshot|$config|$config|the text is not a snapshot: a snapshot is an object with "version", "config", "encounter", "next_decision_id", "rng_state" and "cells"
unknown_version|$work/v3.snapshot|$config|unknown snapshot version 3, expected version 1
restore_validation|$work/score.snapshot|$config|the snapshot fails restore validation: snapshot score must be finite and in [-1,1]
bad_config|$trained|$work/bad.json|the new configuration is refused: invalid config JSON: missing field \`roles\` at line 1 column 10
missing_snapshot|$work/none|$config|cannot read $work/none: No such file or directory
missing_config|$trained|$work/none|cannot read $work/none: No such file or directory
directory_snapshot|$work|$config|cannot read $work: Is a directory
EOF
  # An output file that cannot be written leaves nothing behind.
  run unwritable -o "$work/no-such-dir/out.snapshot" "$trained" "$config"
  expect_status unwritable 1
  expect_stderr unwritable "bv-migrate: cannot write $work/no-such-dir/out.snapshot: No such file or directory"
  # Both outputs are checked before the migration: a report that cannot be
  # written leaves no snapshot, and the other way round.
  run report_unwritable -o "$work/first.output" --report "$work/no-such-dir/report.json" "$trained" "$config"
  expect_status report_unwritable 1
  expect_stderr report_unwritable "bv-migrate: cannot write $work/no-such-dir/report.json: No such file or directory"
  expect_no_file "$work/first.output"
  run output_unwritable --report "$work/second.report" -o "$work/no-such-dir/out.snapshot" "$trained" "$config"
  expect_status output_unwritable 1
  expect_stderr output_unwritable "bv-migrate: cannot write $work/no-such-dir/out.snapshot: No such file or directory"
  expect_no_file "$work/second.report"
  run report_directory --report "$work" "$trained" "$config"
  expect_status report_directory 1
  expect_stderr report_directory "bv-migrate: cannot write $work: Is a directory"
  expect_file report_directory "$work/report_directory.out" /dev/null
  # Standard output that fails is named with the reason.
  "$bv_migrate" -q "$trained" "$config" >/dev/full 2>"$work/stdout_full.err"
  echo $? >"$work/stdout_full.status"
  expect_status stdout_full 1
  expect_stderr stdout_full "bv-migrate: cannot write to standard output: No space left on device"
  # A refused migration leaves an existing output file as it was.
  printf 'before\n' >"$work/kept.output"
  cp "$work/kept.output" "$work/kept.expected"
  run kept -o "$work/kept.output" "$work/v3.snapshot" "$config"
  expect_status kept 1
  expect_file kept "$work/kept.output" "$work/kept.expected"
  ;;

usage)
  run none
  run one "$trained"
  run three "$trained" "$config" "$config"
  run both_stdin - -
  run unknown --frobnicate "$trained" "$config"
  run report_without_file "$trained" "$config" --report
  run empty_output -o '' "$trained" "$config"
  run empty_report --report '' "$trained" "$config"
  run same_file -o "$work/same" --report "$work/same" "$trained" "$config"
  run both_stdout --report - "$trained" "$config"
  for name in none one three both_stdin unknown report_without_file empty_output empty_report same_file both_stdout; do
    expect_status "$name" 2
    expect_file "$name" "$work/$name.out" /dev/null
  done
  # NAME|FIRST LINE ON STANDARD ERROR
  while IFS='|' read -r name message; do
    first_line=$(head -n 1 "$work/$name.err")
    [ "$first_line" = "bv-migrate: $message" ] || fail "$name: standard error starts with '$first_line'"
  done <<EOF
none|missing OLD_SNAPSHOT
three|unexpected argument $config
both_stdin|OLD_SNAPSHOT and NEW_CONFIG cannot both be standard input
unknown|unknown option --frobnicate
report_without_file|--report needs a file name
empty_output|--output needs a file name
empty_report|--report needs a file name
same_file|--output and --report both write $work/same
both_stdout|--output and --report both write to standard output
EOF
  expect_no_file "$work/same"
  run version --version
  expect_status version 0
  grep -q '^bv-migrate [0-9.]* (build [0-9a-f]\{16\})$' "$work/version.out" || fail "version: '$(cat "$work/version.out")'"
  run help --help
  expect_status help 0
  grep -qF "Exit status: 0 when the new snapshot was written" "$work/help.out" || fail "--help lacks the exit statuses"
  ;;

renames)
  # A catalogue change: headline gains science, sidebar loses quiz, and the
  # context night becomes late_night. The old snapshot holds 40 encounters of
  # 0/1 rewards; the expected files are what the Python and Node bindings
  # must give too.
  old=$data/catalogue.snapshot
  new=$data/catalogue_new.json
  run plain "$old" "$new"
  expect_status plain 0
  expect_stderr_line plain "bv-migrate: cells: 21 kept, 11 added, 11 dropped"
  run renamed --rename context:night=late_night --initial-score mean --report "$work/renamed.report" "$old" "$new"
  expect_status renamed 0
  expect_stdout renamed "$data/catalogue_migrated.expected"
  expect_file renamed "$work/renamed.report" "$data/catalogue_report.expected"
  for line in "cells: 28 kept (7 under new names), 4 added, 4 dropped" \
    "contexts: kept \`morning\`, \`afternoon\`, \`evening\`; renamed \`night\` -> \`late_night\`" \
    "carried over: encounter 40, next decision id 1285 (raised by 4, one id for each pseudo-sample)" \
    "added cells start: the mean score of the carried actions of the same role and context" \
    "added cell \`headline\`/\`late_night\`/\`science\`: score 0.524227806220159 with 1 pseudo-sample"; do
    expect_stderr_line renamed "bv-migrate: $line"
  done
  # Repeated renames swap the two actions of the worked configuration.
  run swap --rename action:r/a=b --rename action:r/b=a -o "$work/swap.snapshot" "$trained" "$config"
  expect_status swap 0
  expect_stderr_line swap "bv-migrate: actions of role \`r\`: renamed \`b\` -> \`a\`, \`a\` -> \`b\`"
  score_of() { sed "s/.*\"action\":\"$1\",\"context\":\"c\",\"role\":\"r\",\"samples\":\([0-9]*\),\"score\":\([^}]*\)}.*/\1 \2/" "$2"; }
  [ "$(score_of a "$work/swap.snapshot")" = "$(score_of b "$trained")" ] ||
    fail "the swap did not carry b's learning to a: $(cat "$work/swap.snapshot")"
  [ "$(score_of b "$work/swap.snapshot")" = "$(score_of a "$trained")" ] ||
    fail "the swap did not carry a's learning to b: $(cat "$work/swap.snapshot")"
  [ "$(score_of a "$trained")" != "$(score_of b "$trained")" ] || fail "a and b learned the same"

  # Refusals of the migration: exit status 1, the reason, no output.
  : >"$work/empty.jsonl"
  "$bv_run" --save "$work/fresh.snapshot" "$config" "$work/empty.jsonl" >/dev/null || exit 2
  # NAME|SNAPSHOT|CONFIG|OPTIONS|MESSAGE
  while IFS='|' read -r name snapshot new_config options message; do
    # shellcheck disable=SC2086 # the options are words
    run "$name" $options -o "$work/$name.output" "$snapshot" "$new_config"
    expect_status "$name" 1
    expect_stderr "$name" "bv-migrate: $message"
    expect_no_file "$work/$name.output"
  done <<EOF
old_missing|$old|$new|--rename context:nite=late_night|rename \`context:nite=late_night\`: the old snapshot has no context \`nite\`
new_missing|$old|$new|--rename context:night=late|rename \`context:night=late\`: the new configuration has no context \`late\`
two_onto_one|$old|$new|--rename context:night=late_night --rename context:evening=late_night|renames \`context:night=late_night\` and \`context:evening=late_night\`: two contexts would land on one, \`late_night\`
fresh|$work/fresh.snapshot|$wider|--initial-score 0.5|the initial score needs 1 pseudo-sample (one for each added cell that starts at a score other than 0), but a snapshot at encounter 0 may hold at most 0 x 4096 = 0 samples, and its carried cells hold 0: restore would refuse it; migrate a snapshot taken after more encounters, or leave the added cells unobserved
EOF
  # A fresh snapshot's mean is 0, which needs no pseudo-sample.
  run fresh_mean --initial-score mean "$work/fresh.snapshot" "$wider"
  expect_status fresh_mean 0
  expect_stderr_line fresh_mean "bv-migrate: added cell \`r\`/\`c\`/\`c\`: unobserved"

  # Texts that do not parse are usage errors.
  while IFS='|' read -r name option value message; do
    run "$name" "$option" "$value" "$trained" "$config"
    expect_status "$name" 2
    expect_stderr "$name" "bv-migrate: $message"
    expect_file "$name" "$work/$name.out" /dev/null
  done <<EOF
bad_rename|--rename|night=late|rename \`night=late\`: expected role:OLD=NEW, context:OLD=NEW or action:ROLE/OLD=NEW
bad_score|--initial-score|high|initial score must be \`mean\` or a number, not \`high\`
score_range|--initial-score|1.5|initial score must be finite and in [-1,1]
EOF
  ;;

*)
  echo "unknown group $group" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ]
