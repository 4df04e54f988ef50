#!/usr/bin/env bash
# manifest_test.sh BUILD_DIR MANIFEST [FILE...]: `cmake --install BUILD_DIR
# --prefix DIR` installs exactly the files listed in MANIFEST, and the FILEs
# that this build's options add to them, relative to DIR.
set -euo pipefail
build=$1
manifest=$2
shift 2
extra=()
for f in "$@"; do [[ -z $f ]] || extra+=("$f"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ((${#extra[@]})); then
  (cat "$manifest"; printf '%s\n' "${extra[@]}") | LC_ALL=C sort > "$work/listed"
  manifest=$work/listed
fi
cmake --install "$build" --prefix "$work/prefix" > "$work/install.log"
(cd "$work/prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) > "$work/installed"
if ! diff -u "$manifest" "$work/installed"; then
  echo "FAILED: the installed files differ from $manifest (- listed, + installed)"
  exit 1
fi
echo "manifest: $(wc -l < "$work/installed") files as listed"
