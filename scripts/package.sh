#!/usr/bin/env bash
# package.sh [DIR]: builds the Debian package of kessa in DIR (default
# build-package), a Release build without tests or benchmarks, and prints
# the path of the .deb. Install it with: sudo apt install ./kessa_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-package}
"$root/scripts/build.sh" "$dir" -DCMAKE_BUILD_TYPE=Release -DKESSA_TESTS=OFF -DKESSA_BENCH=OFF >&2
cd "$root/$dir"
cpack -G DEB >&2
ls "$PWD"/kessa_*.deb
