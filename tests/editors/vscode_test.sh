#!/usr/bin/env bash
# vscode_test.sh SOURCE_DIR: the TextMate grammar's fixture test and the
# problem matchers, then the .vsix packaged with the network cut off.
# Exit 77 (skipped) without node and npm, or without the npm tools.
set -euo pipefail
src=$1
ext=$src/editors/vscode
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node and npm are not installed (scripts/setup.sh installs them); skipping"
  exit 77
fi
if [[ ! -d $ext/node_modules ]]; then
  # From npm's cache only: a test run never downloads.
  if ! (cd "$ext" && npm ci --offline --ignore-scripts --no-audit --no-fund >/dev/null 2>&1); then
    echo "the npm tools of editors/vscode are not installed (scripts/setup.sh installs them); skipping"
    exit 77
  fi
fi
cd "$ext"
node test/grammar.test.js "$src/tests/fixtures/editors/corners.scn"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
offline=()
# A network namespace of our own has no network at all; where one cannot
# be made, proxies that lead nowhere stand in.
if unshare -rn true 2>/dev/null; then offline=(unshare -rn); fi
env npm_config_offline=true HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 \
  "${offline[@]}" bash "$src/scripts/package-vscode.sh" "$work/kessa-scene.vsix" >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
listing=$(/usr/bin/python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$work/kessa-scene.vsix")
for f in extension/package.json extension/syntaxes/kessa.tmLanguage.json extension/language-configuration.json; do
  if ! grep -qx "$f" <<<"$listing"; then
    echo "the .vsix lacks $f"
    exit 1
  fi
done
if grep -q node_modules <<<"$listing"; then
  echo "the .vsix holds node_modules"
  exit 1
fi
echo "vsix: packaged offline"
