#!/usr/bin/env bash
# build.sh [DIR] [cmake options...]: configure and build into DIR (default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
shift || true
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/$dir" -G Ninja "$@"
cmake --build "$root/$dir" -j "$(nproc)"
