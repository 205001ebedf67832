# shellcheck shell=sh
# Sourced by the commands' end-to-end checks: runs $program on a named case
# and compares what it printed. Scratch files go to $work; every failed check
# is counted in $failures and reported on standard error.
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# run NAME [ARG...]: runs $program with standard input from $work/NAME.in
# (empty when that file does not exist) and keeps its standard output,
# standard error and exit status in $work/NAME.out, .err and .status.
run() {
  name=$1
  shift
  input=$work/$name.in
  [ -f "$input" ] || input=/dev/null
  "$program" "$@" <"$input" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.status"
}

# expect_status NAME STATUS
expect_status() {
  got=$(cat "$work/$1.status")
  [ "$got" = "$2" ] || fail "$1: exit status $got, expected $2; stderr: $(cat "$work/$1.err")"
}

# expect_file NAME FILE EXPECTED: FILE holds exactly what EXPECTED holds.
expect_file() {
  if ! cmp -s "$3" "$2"; then
    fail "$1: $2 differs from $3"
    diff -u "$3" "$2" >&2
  fi
}

# expect_stdout NAME FILE: standard output is exactly the content of FILE.
expect_stdout() {
  expect_file "$1" "$work/$1.out" "$2"
}

# expect_stderr NAME LINE: standard error is exactly that one line.
expect_stderr() {
  printf '%s\n' "$2" >"$work/$1.err.expected"
  cmp -s "$work/$1.err.expected" "$work/$1.err" ||
    fail "$1: standard error is '$(cat "$work/$1.err")', expected '$2'"
}

# expect_quiet NAME: nothing on standard error.
expect_quiet() {
  [ ! -s "$work/$1.err" ] || fail "$1: unexpected standard error '$(cat "$work/$1.err")'"
}
