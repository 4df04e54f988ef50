#!/usr/bin/env bash
# build.sh [DIR] [cmake options...]: configure and build into DIR (default build).
# A build without tests (-DKESSA_TESTS=OFF) installs only what the programs
# and their package need; any other build also what the tests are built of.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
level=build
for option in "$@"; do
  [[ $option == -DKESSA_TESTS=OFF ]] && level=package
done
"$root/scripts/setup.sh" "$level"
cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
cmake --build "$root/$dir" -j "$(nproc)"
