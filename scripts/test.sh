#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then one
# with AddressSanitizer and UndefinedBehaviorSanitizer. Both treat warnings as
# errors, so that a warning never lands.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESSA_WERROR=ON
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DKESSA_SANITIZE=ON -DKESSA_BENCH=OFF -DKESSA_WERROR=ON
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
