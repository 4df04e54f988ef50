#!/usr/bin/env bash
# manifest_test.sh BUILD_DIR MANIFEST: `cmake --install BUILD_DIR --prefix DIR`
# installs exactly the files listed in MANIFEST, relative to DIR.
set -euo pipefail
build=$1
manifest=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
(cd "$work/prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) > "$work/installed"
if ! diff -u "$manifest" "$work/installed"; then
  echo "FAILED: the installed files differ from $manifest (- listed, + installed)"
  exit 1
fi
echo "manifest: $(wc -l < "$work/installed") files as listed"
