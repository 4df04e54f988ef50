#!/usr/bin/env bash
# Installs the npm tools pinned in the package-lock.json of editors/vscode
# (the VS Code packager and the grammar test's libraries) and of
# tests/browser (playwright-core, which drives Debian's Chromium; it brings
# no browser of its own) into each folder's node_modules, when they are
# missing or older than the lockfile. Needs the npm registry once;
# afterwards it does nothing but check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for dir in "$root/editors/vscode" "$root/tests/browser"; do
  stamp=$dir/node_modules/.package-lock.json
  if [[ -f $stamp && ! $dir/package-lock.json -nt $stamp ]]; then continue; fi
  if ! command -v npm >/dev/null; then
    echo "setup-npm: npm is missing; the tests of ${dir#"$root"/} will not run" >&2
    continue
  fi
  echo "installing the npm tools of ${dir#"$root"/}"
  # No install scripts: none of the tools needs one, and one of them would
  # fetch a signing program from the network.
  if ! (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund); then
    echo "setup-npm: npm ci failed in ${dir#"$root"/}; its tests will not run" >&2
  fi
done
