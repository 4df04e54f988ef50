#!/usr/bin/env bash
# How kessa's cost grows with the scene: renders trees of n solids of several
# shapes (bench/scaling_scenes.py says which) at n = 100, 1000 and 10000 and
# prints, per shape and n, the wall time on one core and on all cores, the
# cost per pixel on one core, and the peak memory (largest resident set) of
# the all-cores run. A second table does the same for scenes multiplied by
# 1e-3, 1e3 and 1e6 and moved 2e4 and 1e7 from the origin, each against the
# scene at unit scale. With --old, a second binary is timed beside the first,
# up to --old-max-n solids (the plain recursion is far too slow beyond).
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/scaling.sh [options] [KESSA]
  KESSA             kessa binary (default: build/kessa of this tree)
  --old OLD         also time OLD, for n up to --old-max-n
  --old-max-n N     largest n for OLD (default 1000)
  --n LIST          comma-separated solid counts (default 100,1000,10000)
  --shapes LIST     comma-separated shapes (default left,right,balanced,drilled,
                    drilledu,blocks,molecule,truss,arrows,plate; "" for
                    none, to time only the scaled and moved scenes)
  --places LIST     comma-separated scenes of bench/pair_scenes.py to time
                    scaled and moved (default spheres1000,molecule1000;
                    none for no such table)
  --size WxH        picture size (default 200x150; a plain render, one ray per pixel
                    and a shadow ray per hit)
  --runs N          runs per measurement, the median is reported (default 3)
  --mem-limit GB    address-space limit for every run (default 8), so that a
                    binary that sizes its pools by the tree stops short of the
                    machine's memory; it then starts fewer threads
  --keep DIR        keep the scenes and images in DIR
  --core C          the core of the one-core runs (default 0)
  --timeout S       stop a run after S seconds and report "timeout"
                    (default: no limit)
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
kessa="" old="" old_max=1000 ns=100,1000,10000 shapes=left,right,balanced,drilled,drilledu,blocks,molecule,truss,arrows,plate
size=200x150 runs=3 mem=8 keep="" core=0 capped="" places=spheres1000,molecule1000 limit=""
while (($#)); do
    case $1 in
    --old) old=${2:?--old needs a binary}; shift 2 ;;
    --old-max-n) old_max=${2:?}; shift 2 ;;
    --n) ns=${2:?}; shift 2 ;;
    --shapes) shapes=${2?}; shift 2 ;;
    --size) size=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    --mem-limit) mem=${2:?}; shift 2 ;;
    --keep) keep=${2:?}; shift 2 ;;
    --core) core=${2:?}; shift 2 ;;
    --places) places=${2?}; shift 2 ;;
    --timeout) limit=${2:?}; shift 2 ;;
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
[[ $places == none ]] && places=""
for v in "$runs" "$old_max" "$mem" ${ns//,/ } ${limit:+"$limit"}; do
    [[ $v =~ ^[1-9][0-9]*$ ]] || { echo "scaling.sh: $v is not a positive whole number" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "scaling.sh: /usr/bin/time (Debian package time) is needed for the peak memory" >&2; exit 2; }
command -v taskset >/dev/null || { echo "scaling.sh: taskset (util-linux) is needed" >&2; exit 2; }

# shellcheck source=timing.sh
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_work scaling "$keep"


# Runs a command under the --timeout limit, if there is one.
limited() { if [[ -n $limit ]]; then timeout "$limit" "$@"; else "$@"; fi; }
# failed BIN SCENE STATUS: says why a run stopped and prints the fields of a
# failed measure.
failed() {
    if (($3 == 124)) && [[ -n $limit ]]; then
        echo "scaling.sh: $(basename "$1") took more than $limit s on $(basename "$2")" >&2; echo "timeout timeout timeout -"
    else
        echo "scaling.sh: $(basename "$1") failed on $(basename "$2"): $(head -c 200 "$(dirname "$2")/stderr.txt")" >&2; echo "fail fail fail -"
    fi
}

# measure BIN SCENE: prints "WALL1 WALLALL RSS_MB REQUIRE", or "fail ..." (or
# "timeout ...") with the reason on standard error.
measure() {
    local bin=$1 scene=$2 dir t0 i one=() all=() rss="" line status
    dir=$(dirname "$scene")
    for ((i = 0; i < runs; i++)); do
        t0=$(now_ns)
        status=0
        (ulimit -v $((mem * 1024 * 1024)) && cd "$dir" && limited taskset -c "$core" "$bin" "$(basename "$scene")" >stdout.txt 2>stderr.txt) || status=$?
        ((status == 0)) || { failed "$bin" "$scene" "$status"; return; }
        one+=("$(awk -v a="$t0" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
        t0=$(now_ns)
        (ulimit -v $((mem * 1024 * 1024)) && cd "$dir" && limited /usr/bin/time -f '%M' -o rss.txt "$bin" "$(basename "$scene")" >stdout.txt 2>stderr.txt) || status=$?
        ((status == 0)) || { failed "$bin" "$scene" "$status"; return; }
        all+=("$(awk -v a="$t0" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')")
        rss=$(awk -v a="$rss" -v b="$(tail -1 "$dir/rss.txt")" 'BEGIN { print (a == "" || b > a) ? b : a }')
    done
    line=$(head -1 "$dir/stdout.txt" | sed -E 's/Require ([0-9]+) intersection lists, each of ([0-9]+) intersections/\1x\2/')
    echo "$(median "${one[@]}") $(median "${all[@]}") $(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }') $line"
}

# Whether a measured field is a number (not fail, timeout or -).
is_num() { [[ $1 =~ ^[0-9.]+$ ]]; }
per_px() { is_num "$1" || { echo -; return; }; awk -v t="$1" -v p=$((w * h)) 'BEGIN { printf "%.2f", t * 1e6 / p }'; }
# The same less the fixed costs of a run (parsing, building the index, the
# file): the one-core time of the same scene rendered at 1x1 comes off.
net_px() {
    is_num "$1" && is_num "$2" || { echo -; return; }
    awk -v t="$1" -v f="$2" -v p=$((w * h)) 'BEGIN { printf "%.2f", (t - f) * 1e6 / p }'
}
# A over B to DIGITS places, or - when either is not a number or B is 0.
quotient() {
    is_num "$1" && is_num "$2" || { echo -; return; }
    awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { if (b == 0) print "-"; else printf "%.*f", d, a / b }'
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
        made=$(/usr/bin/python3 "$root/bench/scaling_scenes.py" "$shape" "$n" "$w" "$h" "$d/new/scene.scn") || exit 2
        read -r used why <<<"$made"
        read -r one all rss req < <(measure "$kessa" "$d/new/scene.scn")
        mkdir -p "$d/fixed"
        /usr/bin/python3 "$root/bench/scaling_scenes.py" "$shape" "$n" 1 1 "$d/fixed/scene.scn" >/dev/null || exit 2
        read -r fixed _ < <(measure "$kessa" "$d/fixed/scene.scn")
        [[ ${why:-} == capped ]] && capped=$used
        line="| $shape | $used | $one | $(per_px "$one") | $(net_px "$one" "$fixed") | $all | $rss | $req |"
        if [[ -n $old ]]; then
            if ((n <= old_max)); then
                mkdir -p "$d/old" && cp "$d/new/scene.scn" "$d/old/"
                read -r o_one o_all o_rss _ < <(measure "$old" "$d/old/scene.scn")
                line+=" $o_one | $(per_px "$o_one") | $o_all | $o_rss | $(quotient "$o_one" "$one" 1) |"
            else
                line+=" skipped | | | | |"
            fi
        fi
        echo "$line"
    done
done
[[ ,$shapes, == *,truss,* ]] && { echo; echo "The n of a truss is the count of rods of its k × k × 2 lattice, the one nearest the n asked for."; }

# Scale and place: each scene multiplied and moved, against itself at unit
# scale (the first row of its group).
if [[ -n $places ]]; then
    echo
    echo "## Scale and place"
    echo
    echo "Each scene of \`bench/pair_scenes.py\` with the whole scene and camera multiplied by 10^k (x1e-3 ...) or moved by a distance along (0.48, 0.6, 0.64) (at2e4 ...); the columns as above; ÷ unit = µs/px and net µs/px over those of the scene at unit scale."
    echo
    header="| scene | variant | 1 core s | µs/px | net µs/px | all cores s | RSS MB | µs/px ÷ unit | net ÷ unit |"
    rule="|---|---|---:|---:|---:|---:|---:|---:|---:|"
    if [[ -n $old ]]; then
        header+=" old 1 core s | old µs/px | old net µs/px | old net ÷ unit | old/new 1 core |"
        rule+="---:|---:|---:|---:|---:|"
    fi
    echo "$header"
    echo "$rule"
    for place in ${places//,/ }; do
        [[ $place =~ ^[a-z]+([0-9]+)$ ]] || { echo "scaling.sh: $place is not a scene of bench/pair_scenes.py" >&2; exit 2; }
        place_n=${BASH_REMATCH[1]}
        for variant in unit x1e-3 x1e3 x1e6 at2e4 at1e7; do
            name=$place
            [[ $variant == unit ]] || name=${place}_$variant
            echo "scaling.sh: $name (load $(load))" >&2
            d=$work/place_$name
            mkdir -p "$d/new" "$d/fixed"
            /usr/bin/python3 "$root/bench/pair_scenes.py" --plain --size "${w}x$h" "$d/new" "$name" >/dev/null || exit 2
            /usr/bin/python3 "$root/bench/pair_scenes.py" --plain --size 1x1 "$d/fixed" "$name" >/dev/null || exit 2
            read -r one all rss _ < <(measure "$kessa" "$d/new/$name.scn")
            read -r fixed _ < <(measure "$kessa" "$d/fixed/$name.scn")
            px=$(per_px "$one") net=$(net_px "$one" "$fixed")
            [[ $variant == unit ]] && unit_px=$px unit_net=$net
            line="| $place | $variant | $one | $px | $net | $all | $rss | $(quotient "$px" "$unit_px" 2) | $(quotient "$net" "$unit_net" 2) |"
            if [[ -n $old ]]; then
                if ((place_n <= old_max)); then
                    mkdir -p "$d/old" "$d/old_fixed"
                    cp "$d/new/$name.scn" "$d/old/" && cp "$d/fixed/$name.scn" "$d/old_fixed/"
                    read -r o_one _ < <(measure "$old" "$d/old/$name.scn")
                    read -r o_fixed _ < <(measure "$old" "$d/old_fixed/$name.scn")
                    o_net=$(net_px "$o_one" "$o_fixed")
                    [[ $variant == unit ]] && o_unit_net=$o_net
                    line+=" $o_one | $(per_px "$o_one") | $o_net | $(quotient "$o_net" "$o_unit_net" 2) | $(quotient "$o_one" "$one" 1) |"
                else
                    line+=" skipped | | | | |"
                fi
            fi
            echo "$line"
        done
    done
fi
echo
echo "Load average at end: $(load).${capped:+ n = $capped for a chain: the deepest the nesting limit of 10000 levels lets through.}"
