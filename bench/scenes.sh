#!/usr/bin/env bash
# Whole-scene timings: renders every example scene with a Release build and
# prints the wall-clock and CPU seconds of each (best of RUNS, default 3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
"$root/scripts/build.sh" build-release -DCMAKE_BUILD_TYPE=Release -DKESSA_TESTS=OFF >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/examples/*.scn "$root"/examples/*.inc "$root"/examples/*.bmp "$root"/examples/*.tex "$work"/
cd "$work"
printf '%-12s %10s %10s\n' scene wall_s cpu_s
for scene in *.scn; do
  best_wall=""
  best_cpu=""
  for ((i = 0; i < runs; i++)); do
    TIMEFORMAT='%R %U %S'
    t=$( { time "$root/build-release/kessa" "$scene" >/dev/null; } 2>&1 )
    read -r wall user sys <<<"$t"
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
    if [[ -z $best_wall ]] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
      best_wall=$wall
      best_cpu=$cpu
    fi
  done
  printf '%-12s %10s %10s\n' "${scene%.scn}" "$best_wall" "$best_cpu"
done
