#!/usr/bin/env bash
# Installs the npm tools pinned in editors/vscode/package-lock.json (the
# packager and the grammar test's libraries) into editors/vscode/node_modules
# when they are missing or older than the lockfile. Needs the npm registry
# once; afterwards it does nothing but check.
set -euo pipefail
ext=$(cd "$(dirname "$0")/../editors/vscode" && pwd)
stamp=$ext/node_modules/.package-lock.json
if [[ -f $stamp && ! $ext/package-lock.json -nt $stamp ]]; then exit 0; fi
if ! command -v npm >/dev/null; then
  echo "setup-editors: npm is missing; the VS Code tests will be skipped" >&2
  exit 0
fi
echo "installing the npm tools of editors/vscode"
# No install scripts: packaging needs none of them, and one of them would
# fetch a signing program from the network.
if ! (cd "$ext" && npm ci --ignore-scripts --no-audit --no-fund); then
  echo "setup-editors: npm ci failed; the VS Code tests will be skipped" >&2
fi
