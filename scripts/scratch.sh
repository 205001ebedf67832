# A scratch folder for a check script, removed when the script ends, or kept
# (and said so, by the caller's `say`) when BV_KEEP_TEMP=1.
#   make_scratch NAME   sets `scratch` to a new folder named after NAME

make_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  trap remove_scratch EXIT
  trap 'exit 1' HUP INT TERM
}

remove_scratch() {
  if [ "${BV_KEEP_TEMP:-0}" = 1 ]; then
    say "temporary files kept in $scratch"
  else
    rm -rf "$scratch"
  fi
}
