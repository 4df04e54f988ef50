#!/usr/bin/env bash
# pair_scenes_test.sh SOURCE_DIR KESSA_CHECK: the generated bench pairs kept in
# bench/scenes are what bench/pair_scenes.py writes, and every generated scene,
# the large ones it makes on request and the new shapes of bench/scaling.sh
# included, is a scene kessa accepts (within the nesting and variable limits).
set -euo pipefail
src=$1
check=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$src/bench/pair_scenes.py" --check "$src/bench/scenes" ||
    { echo "FAILED: bench/scenes differs from bench/pair_scenes.py; write it again with bench/pair_scenes.py --kept bench/scenes"; exit 1; }

# The large pairs: a union of 20 000 operands through variables, a diff chain
# as deep as the limit allows.
mkdir -p "$work/large" "$work/scaling"
/usr/bin/python3 "$src/bench/pair_scenes.py" "$work/large" molecule10000 truss10000 arrows10000 plate10000 >"$work/counts"
printf '10000\n10033\n10000\n9990 capped\n' | diff -u - "$work/counts" ||
    { echo "FAILED: counts of the large pairs"; exit 1; }
for shape in molecule truss arrows plate; do
    /usr/bin/python3 "$src/bench/scaling_scenes.py" "$shape" 300 20 15 "$work/scaling/$shape.scn" >/dev/null
done
cp "$src"/bench/scenes/*.scn "$work/large/"
for dir in large scaling; do
    (cd "$work/$dir" && "$check" ./*.scn) || { echo "FAILED: kessa-check on the $dir scenes"; exit 1; }
done
echo "pair scenes: bench/scenes as written, $(ls "$work"/large/*.scn "$work"/scaling/*.scn | wc -l) scenes accepted"
