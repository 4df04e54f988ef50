#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then one
# with AddressSanitizer and UndefinedBehaviorSanitizer. Under CI both treat
# warnings as errors, so that a warning never lands; elsewhere a newer
# compiler's new warnings stay warnings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
werror=OFF
[[ ${CI:-} == true ]] && werror=ON

"$root/scripts/setup.sh" test

"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESSA_WERROR=$werror
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DKESSA_SANITIZE=ON -DKESSA_BENCH=OFF -DKESSA_WERROR=$werror
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
