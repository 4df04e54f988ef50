#!/usr/bin/env bash
# watch_test.sh SOURCE_DIR KESSA_WATCH: kessa-watch's page in Debian's
# Chromium, driven by playwright-core (installed into tests/browser by
# scripts/setup.sh, which installs Chromium too). Exits 77, a skip, only
# where no Chromium is installed.
set -euo pipefail
src=$1
watch=$2
browser=${KESSA_CHROMIUM:-$(command -v chromium || true)}
if [[ -z $browser || ! -x $browser ]]; then
  echo "SKIPPED: no chromium to drive (scripts/setup.sh installs Debian's chromium package where it can)"
  exit 77
fi
command -v node >/dev/null || { echo "FAILED: node is missing (scripts/setup.sh installs it)"; exit 1; }
[[ -f $src/tests/browser/node_modules/playwright-core/package.json ]] ||
  { echo "FAILED: playwright-core is missing from tests/browser (scripts/setup.sh installs it)"; exit 1; }
cd "$src/tests/browser"
exec node watch_test.mjs "$watch" "$browser"
