#!/usr/bin/env bash
# Builds and runs the whole test suite three times: an optimised build, one
# with AddressSanitizer and UndefinedBehaviorSanitizer, and one with
# ThreadSanitizer, which watches the threads that trace rows, the worker
# group, the row gate and the writer that follows the render (in the tests
# and in the kessa the command-line tests run on every core). Under CI all
# three treat warnings as errors, so that a warning never lands; elsewhere a
# newer compiler's new warnings stay warnings.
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

# Optimised as the shipped build is, so that the threads overlap as they do
# there. A race ends the program that saw it with status 66 and a report on
# standard error, which fails the test.
"$root/scripts/build.sh" build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESSA_TSAN=ON -DKESSA_BENCH=OFF -DKESSA_WERROR=$werror
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs")
