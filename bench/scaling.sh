#!/usr/bin/env bash
# How kessa's cost grows with the scene: renders trees of n solids of several
# shapes (bench/scaling_scenes.py says which) at n = 100, 1000 and 10000 and
# prints, per shape and n, the wall time on one core and on all cores, the
# cost per pixel on one core, and the peak memory (largest resident set) of
# the all-cores run. With --old, a second binary is timed beside the first,
# up to --old-max-n solids (the plain recursion is far too slow beyond).
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/scaling.sh [options] [KESSA]
  KESSA             kessa binary (default: build/kessa of this tree)
  --old OLD         also time OLD, for n up to --old-max-n
  --old-max-n N     largest n for OLD (default 1000)
  --n LIST          comma-separated solid counts (default 100,1000,10000)
  --shapes LIST     comma-separated shapes (default left,right,balanced,drilled,drilledu,blocks)
  --size WxH        picture size (default 200x150; a plain render, one ray per pixel
                    and a shadow ray per hit)
  --runs N          runs per measurement, the median is reported (default 3)
  --mem-limit GB    address-space limit for every run (default 8), so that a
                    binary that sizes its pools by the tree stops short of the
                    machine's memory; it then starts fewer threads
  --keep DIR        keep the scenes and images in DIR
  --core C          the core of the one-core runs (default 0)
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
kessa="" old="" old_max=1000 ns=100,1000,10000 shapes=left,right,balanced,drilled,drilledu,blocks
size=200x150 runs=3 mem=8 keep="" core=0 capped=""
while (($#)); do
    case $1 in
    --old) old=${2:?--old needs a binary}; shift 2 ;;
    --old-max-n) old_max=${2:?}; shift 2 ;;
    --n) ns=${2:?}; shift 2 ;;
    --shapes) shapes=${2:?}; shift 2 ;;
    --size) size=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --mem-limit) mem=${2:?}; shift 2 ;;
    --keep) keep=${2:?}; shift 2 ;;
    --core) core=${2:?}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "scaling.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) [[ -z $kessa ]] || { echo "scaling.sh: more than one binary given" >&2; exit 2; }
       kessa=$1; shift ;;
    esac
done
kessa=${kessa:-$root/build/kessa}
for b in "$kessa" ${old:+"$old"}; do
    [[ -f $b && -x $b ]] || { echo "scaling.sh: no kessa binary at $b" >&2; exit 2; }
done
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
kessa=$(abs "$kessa")
[[ -n $old ]] && old=$(abs "$old")
[[ $size =~ ^([1-9][0-9]*)x([1-9][0-9]*)$ ]] || { echo "scaling.sh: bad size $size" >&2; exit 2; }
w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]}
[[ $core =~ ^[0-9]+$ ]] || { echo "scaling.sh: --core wants a core number" >&2; exit 2; }
for v in "$runs" "$old_max" "$mem" ${ns//,/ }; do
    [[ $v =~ ^[1-9][0-9]*$ ]] || { echo "scaling.sh: $v is not a positive whole number" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "scaling.sh: /usr/bin/time (Debian package time) is needed for the peak memory" >&2; exit 2; }
command -v taskset >/dev/null || { echo "scaling.sh: taskset (util-linux) is needed" >&2; exit 2; }

# shellcheck source=timing.sh
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_work scaling "$keep"


# measure BIN SCENE: prints "WALL1 WALLALL RSS_MB REQUIRE", or "fail ..." with
# the reason on standard error.
measure() {
    local bin=$1 scene=$2 dir t0 i one=() all=() rss="" line
    dir=$(dirname "$scene")
    for ((i = 0; i < runs; i++)); do
        t0=$(now_ns)
        (ulimit -v $((mem * 1024 * 1024)) && cd "$dir" && taskset -c "$core" "$bin" "$(basename "$scene")" >stdout.txt 2>stderr.txt) ||
            { echo "scaling.sh: $(basename "$bin") failed on $(basename "$scene"): $(head -c 200 "$dir/stderr.txt")" >&2; echo "fail fail fail -"; return; }
        one+=("$(awk -v a="$t0" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
        t0=$(now_ns)
        (ulimit -v $((mem * 1024 * 1024)) && cd "$dir" && /usr/bin/time -f '%M' -o rss.txt "$bin" "$(basename "$scene")" >stdout.txt 2>stderr.txt) ||
            { echo "scaling.sh: $(basename "$bin") failed on $(basename "$scene"): $(head -c 200 "$dir/stderr.txt")" >&2; echo "fail fail fail -"; return; }
        all+=("$(awk -v a="$t0" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
        rss=$(awk -v a="$rss" -v b="$(tail -1 "$dir/rss.txt")" 'BEGIN { print (a == "" || b > a) ? b : a }')
    done
    line=$(head -1 "$dir/stdout.txt" | sed -E 's/Require ([0-9]+) intersection lists, each of ([0-9]+) intersections/\1x\2/')
    echo "$(median "${one[@]}") $(median "${all[@]}") $(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }') $line"
}

per_px() { [[ $1 == fail ]] && echo - || awk -v t="$1" -v p=$((w * h)) 'BEGIN { printf "%.2f", t * 1e6 / p }'; }
# The same less the fixed costs of a run (parsing, building the index, the
# file): the one-core time of the same scene rendered at 1x1 comes off.
net_px() {
    [[ $1 == fail || $2 == fail ]] && { echo -; return; }
    awk -v t="$1" -v f="$2" -v p=$((w * h)) 'BEGIN { printf "%.2f", (t - f) * 1e6 / p }'
}

echo "scaling.sh: $kessa${old:+ against $old}, ${w}x${h}, $runs run(s), load average $(load)" >&2
echo "# Cost with the size of the tree"
echo
echo "kessa: \`$kessa\`${old:+; old: \`$old\` (up to n = $old_max)}. ${w}×${h} plain render (one primary ray per pixel, a shadow ray per hit), median of $runs run(s); 1 core = \`taskset -c $core\`."
echo "µs/px = one-core wall time / pixels (whole process, parsing included); net µs/px = the same less the one-core time of the scene rendered at 1×1, which is what a ray costs. RSS = peak resident memory of the all-cores run. Sizing = the Require line (lists × entries). Load average at start: $(load)."
echo
header="| shape | n | 1 core s | µs/px | net µs/px | all cores s | RSS MB | sizing |"
rule="|---|---:|---:|---:|---:|---:|---:|---:|"
if [[ -n $old ]]; then
    header+=" old 1 core s | old µs/px | old all s | old RSS MB | old/new 1 core |"
    rule+="---:|---:|---:|---:|---:|"
fi
echo "$header"
echo "$rule"
for shape in ${shapes//,/ }; do
    for n in ${ns//,/ }; do
        echo "scaling.sh: $shape n=$n (load $(load))" >&2
        d=$work/${shape}_$n
        mkdir -p "$d/new"
        used=$(/usr/bin/python3 "$root/bench/scaling_scenes.py" "$shape" "$n" "$w" "$h" "$d/new/scene.scn") || exit 2
        read -r one all rss req < <(measure "$kessa" "$d/new/scene.scn")
        mkdir -p "$d/fixed"
        /usr/bin/python3 "$root/bench/scaling_scenes.py" "$shape" "$n" 1 1 "$d/fixed/scene.scn" >/dev/null || exit 2
        read -r fixed _ < <(measure "$kessa" "$d/fixed/scene.scn")
        ((used == n)) || capped=$used
        line="| $shape | $used | $one | $(per_px "$one") | $(net_px "$one" "$fixed") | $all | $rss | $req |"
        if [[ -n $old ]]; then
            if ((n <= old_max)); then
                mkdir -p "$d/old" && cp "$d/new/scene.scn" "$d/old/"
                read -r o_one o_all o_rss _ < <(measure "$old" "$d/old/scene.scn")
                ratio=$(awk -v a="$o_one" -v b="$one" 'BEGIN { if (a == "fail" || b == "fail" || b == 0) print "-"; else printf "%.1f", a / b }')
                line+=" $o_one | $(per_px "$o_one") | $o_all | $o_rss | $ratio |"
            else
                line+=" skipped | | | | |"
            fi
        fi
        echo "$line"
    done
done
echo
echo "Load average at end: $(load).${capped:+ n = $capped for a chain: the deepest the nesting limit of 10000 levels lets through.}"
