#!/usr/bin/env bash
# package-vscode.sh OUT.vsix: packages editors/vscode as a VS Code extension
# with the pinned npm tools that scripts/setup.sh installs; needs no network
# once they are installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/kessa-scene.vsix}")
cd "$root/editors/vscode"
if [[ ! -d node_modules ]]; then
  echo "editors/vscode/node_modules is missing: run scripts/setup.sh" >&2
  exit 1
fi
npx --no-install vsce package --no-dependencies --allow-missing-repository --skip-license -o "$out"
