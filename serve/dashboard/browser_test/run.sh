#!/bin/sh
# The dashboard's browser test: Debian's chromium driven by playwright-core,
# which downloads no browser of its own, installed from package-lock.json by
# npm ci into the build folder. Skips (status 77) where chromium, npm or
# python3 is missing.
#
#   run.sh BV_SERVE WORK_DIR [SCREENSHOT_DIR]
set -eu
# Continuous integration installs both: there a missing one fails the test.
skip() {
  echo "dashboard browser test: $1: skipped" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
}
here=$(cd "$(dirname "$0")" && pwd)
server=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mkdir -p "$2"
work=$(cd "$2" && pwd)
shots=${3:-$work/screenshots}
chromium=${BV_CHROMIUM:-$(command -v chromium || true)}
for need in npm node python3; do
  if ! command -v "$need" >/dev/null 2>&1; then
    skip "$need is missing"
  fi
done
if [ -z "$chromium" ]; then
  skip "chromium is missing (apt-get install chromium)"
fi
mkdir -p "$shots"
cp "$here/package.json" "$here/package-lock.json" "$work/"
if ! cmp -s "$here/package-lock.json" "$work/node_modules/.installed-lock" 2>/dev/null; then
  (cd "$work" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$here/package-lock.json" "$work/node_modules/.installed-lock"
fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
exec node "$here/dashboard_test.js" --server "$server" --chromium "$chromium" --modules "$work/node_modules" \
  --work "$work" --screenshots "$shots" --world "$here/../../demo/demo_world.json" \
  --load "$here/../../demo/load_generator.py"
