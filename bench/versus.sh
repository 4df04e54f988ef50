#!/usr/bin/env bash
# Renders the scenes of bench/scenes with kessa and, when povray is
# installed, with POV-Ray under matched settings, on one core and on all
# cores, and prints a markdown table of the times and their ratios.
# bench/scenes/README.md says what the columns mean.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/versus.sh [options] [KESSA]
  KESSA              kessa binary to time (default: build/kessa of this tree)
  --runs N           runs per measurement; the median is reported (default 3)
  --quick            800x600 only
  --sizes LIST       comma-separated WxH sizes (default 800x600,1600x1200)
  --scenes LIST      comma-separated scenes: NAME takes NAME and NAME_aa,
                     NAME_aa only the adaptive one (default: all in
                     bench/scenes); a name that bench/pair_scenes.py makes but
                     bench/scenes does not keep (molecule10000, ...) is made
                     into the work folder first
  --timeout S        stop a run after S seconds and report "timeout"
                     (default: no limit)
  --no-povray        time kessa only
  --one-core-only    skip the all-cores runs
  --all-cores-only   skip the one-core runs
  --keep DIR         keep images and logs in DIR instead of a removed temp dir
  --core C           the core of the one-core runs (default 0)
  --no-cap           skip the machine's cap beside the all-cores rows
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
scenes_dir=$root/bench/scenes
runs=3
sizes=800x600,1600x1200
scene_list=""
use_povray=1
one_core=1
all_cores=1
keep=""
kessa=""
core=0
limit=""
cap=1

while (($#)); do
    case $1 in
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --quick) sizes=800x600; shift ;;
    --sizes) sizes=${2:?--sizes needs a list}; shift 2 ;;
    --scenes) scene_list=${2:?--scenes needs a list}; shift 2 ;;
    --no-povray) use_povray=0; shift ;;
    --one-core-only) all_cores=0; shift ;;
    --all-cores-only) one_core=0; shift ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    --core) core=${2:?--core needs a number}; shift 2 ;;
    --timeout) limit=${2:?--timeout needs seconds}; shift 2 ;;
    --no-cap) cap=0; shift ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "versus.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) [[ -z $kessa ]] || { echo "versus.sh: more than one binary given" >&2; exit 2; }
       kessa=$1; shift ;;
    esac
done

[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "versus.sh: --runs wants a positive whole number" >&2; exit 2; }
[[ $core =~ ^[0-9]+$ ]] || { echo "versus.sh: --core wants a core number" >&2; exit 2; }
[[ -z $limit || $limit =~ ^[1-9][0-9]*$ ]] || { echo "versus.sh: --timeout wants a positive whole number of seconds" >&2; exit 2; }
((one_core || all_cores)) || { echo "versus.sh: nothing to run" >&2; exit 2; }
kessa=${kessa:-$root/build/kessa}
[[ -x $kessa ]] || { echo "versus.sh: no kessa binary at $kessa (build one with scripts/build.sh build)" >&2; exit 2; }
kessa=$(cd "$(dirname "$kessa")" && pwd)/$(basename "$kessa")
if ((use_povray)) && ! command -v povray >/dev/null; then
    echo "versus.sh: povray is not installed; timing kessa only" >&2
    use_povray=0
fi
if ((one_core)) && ! command -v taskset >/dev/null; then
    echo "versus.sh: taskset (util-linux) is needed for the one-core runs" >&2
    exit 2
fi

IFS=, read -r -a size_list <<<"$sizes"
for s in "${size_list[@]}"; do
    [[ $s =~ ^[1-9][0-9]*x[1-9][0-9]*$ ]] || { echo "versus.sh: bad size $s (want WxH)" >&2; exit 2; }
done

# Rows: every NAME.scn and NAME_aa.scn, plain before adaptive.
rows=()
if [[ -z $scene_list ]]; then
    for f in "$scenes_dir"/*.scn; do
        n=$(basename "$f" .scn)
        [[ $n == *_aa ]] && continue
        rows+=("$n")
        [[ -f $scenes_dir/${n}_aa.scn ]] && rows+=("${n}_aa")
    done
else
    IFS=, read -r -a wanted <<<"$scene_list"
    for n in "${wanted[@]}"; do
        if [[ $n == *_aa ]]; then
            rows+=("$n")
        else
            rows+=("$n")
            # A pair made by bench/pair_scenes.py has an adaptive scene too.
            if [[ -f $scenes_dir/${n}_aa.scn || ! -f $scenes_dir/$n.scn ]]; then
                rows+=("${n}_aa")
            fi
        fi
    done
fi

# shellcheck source=timing.sh
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_work versus "$keep"
trap 'echo "versus.sh: interrupted" >&2; exit 130' INT TERM

# Scenes that bench/scenes does not keep but bench/pair_scenes.py makes (the
# large generated pairs) are written into the work folder, with their twins.
made=$work/made
for n in "${rows[@]}"; do
    [[ -f $scenes_dir/$n.scn || -f $made/$n.scn ]] && continue
    echo "versus.sh: no $n.scn in $scenes_dir; asking bench/pair_scenes.py for ${n%_aa}" >&2
    /usr/bin/python3 "$root/bench/pair_scenes.py" "$made" "${n%_aa}" >/dev/null &&
        [[ -f $made/$n.scn ]] || { echo "versus.sh: no scene $n.scn in $scenes_dir" >&2; exit 2; }
done
# The folder that holds scene NAME.
src_of() { if [[ -f $scenes_dir/$1.scn ]]; then echo "$scenes_dir"; else echo "$made"; fi; }
# Runs a command under the --timeout limit, if there is one.
limited() { if [[ -n $limit ]]; then timeout "$limit" "$@"; else "$@"; fi; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/ || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

# The POV-Ray twin: NAME.pov, NAME without _aa, or spheres1000 for the
# hand-bounded spheres1000tree; printed as a path.
pov_of() {
    local n=${1%_aa}
    [[ $n == spheres1000tree ]] && n=spheres1000
    [[ -f $(src_of "$n")/$n.pov ]] && echo "$(src_of "$n")/$n.pov"
}

# A copy of scene NAME that renders W x H into NAME_WxH.png.
scene_at() {
    local n=$1 w=$2 h=$3 out=$work/${1}_${2}x${3}.scn
    awk -v w="$w" -v h="$h" -v n="${n}_${w}x${h}" '
        /^[ \t]*render[ \t]/ {
            if (!sub(/ 800 600 /, " " w " " h " ")) { print "no 800 600 on the render line" > "/dev/stderr"; bad = 1; exit 1 }
            if (!sub(/"[^"]*"[ \t]*$/, "\"" n ".png\"")) { print "no file name ending the render line" > "/dev/stderr"; bad = 1; exit 1 }
            found = 1
        }
        { print }
        END { if (bad) exit 1; if (!found) { print "no render line" > "/dev/stderr"; exit 1 } }' \
        "$(src_of "$n")/$n.scn" >"$out" || { echo "versus.sh: can't resize $n.scn" >&2; exit 1; }
    echo "$out"
}

# POV-Ray's own time: Parse + Bounding + Trace seconds from its statistics.
# Builds that print a "Total Scene Processing Times" section sum that one
# (where the trace may be called Render Time); Debian's 3.7 prints only the
# Parser and Render Time sections, whose headings carry no seconds.
pov_own_time() {
    tr '\r' '\n' <"$1" | awk '
        /Total Scene Processing Times/ { sum = 0; n = 0 }
        /(Parse|Bounding|Trace|Render) Time:/ && match($0, /\(([0-9.]+) seconds\)/) {
            s = substr($0, RSTART + 1); sub(/ seconds\).*/, "", s); sum += s; n++
        }
        END { if (n) printf "%.3f", sum }'
}

# time_kessa CORES SCENE W H: prints the median wall time, "fail" or "timeout".
time_kessa() {
    local cores=$1 scene=$2 w=$3 h=$4 i t0 dir=$work/k_${1}_$(basename "$2" .scn) times=() status pin=()
    mkdir -p "$dir"
    [[ $cores == 1 ]] && pin=(taskset -c "$core")
    for ((i = 0; i < runs; i++)); do
        t0=$(now_ns)
        status=0
        (cd "$dir" && limited "${pin[@]}" "$kessa" "$scene" >stdout.txt 2>stderr.txt) || status=$?
        if ((status == 124)) && [[ -n $limit ]]; then
            echo "versus.sh: kessa took more than $limit s on $(basename "$scene")" >&2; echo timeout; return
        elif ((status)); then
            echo "versus.sh: kessa failed on $(basename "$scene") (see $dir/stderr.txt): $(head -c 300 "$dir/stderr.txt")" >&2; echo fail; return
        fi
        times+=("$(seconds_since "$t0")")
    done
    median "${times[@]}"
}

# time_povray CORES POV AA W H: prints "OWN WALL" medians, "fail fail" or
# "timeout timeout". POV is the twin's path.
time_povray() {
    local cores=$1 pov=$(basename "$2") aa=$3 w=$4 h=$5 i t0 own=() wall=() args t status pin=() dir
    dir=$work/p_${1}_${pov%.pov}_${3}_${4}x${5}
    mkdir -p "$dir"
    cp "$2" "$dir/"
    if ((aa)); then args=(-D +A0.0039 +AM2 +R2 -J +AG1.0); else args=(-D -A); fi
    args+=("+W$w" "+H$h")
    [[ $cores == 1 ]] && args+=(+WT1) && pin=(taskset -c "$core")
    args+=(+FN8 File_Gamma=1.0 "+I$pov" +Oout.png)
    for ((i = 0; i < runs; i++)); do
        t0=$(now_ns)
        status=0
        (cd "$dir" && limited "${pin[@]}" povray "${args[@]}" >stdout.txt 2>log.txt) || status=$?
        if ((status == 124)) && [[ -n $limit ]]; then
            echo "versus.sh: povray took more than $limit s on $pov" >&2; echo timeout timeout; return
        elif ((status)); then
            echo "versus.sh: povray failed on $pov (see $dir/log.txt)" >&2; echo fail fail; return
        fi
        t=$(seconds_since "$t0")
        wall+=("$t")
        t=$(pov_own_time "$dir/log.txt")
        [[ -n $t ]] || { echo "versus.sh: no statistics times in POV-Ray's log for $pov (see $dir/log.txt)" >&2; echo fail fail; return; }
        own+=("$t")
    done
    echo "$(median "${own[@]}") $(median "${wall[@]}")"
}

fmt() { [[ $1 == fail || $1 == timeout || $1 == - ]] && echo "$1" || printf '%.3f' "$1"; }

# The processors this script may use, for the cap runs.
mapfile -t cpus < <(/usr/bin/python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')

# time_cap SCENE: as many one-core runs of kessa on SCENE at once as there
# are allowed processors, each pinned to its own (each under the --timeout
# limit); prints the median of their wall times, or "fail". Against the lone one-core time t1, the
# machine gives at most (processors x t1 / this) times one core's speed on
# this scene: what all cores can give when nothing is shared but the
# machine itself (memory, caches, the clock under load).
time_cap() {
    local scene=$1 i dir times=() t failed=0
    for i in "${!cpus[@]}"; do
        dir=$work/cap_$i
        mkdir -p "$dir"
        (
            t0=$(now_ns)
            if (cd "$dir" && limited taskset -c "${cpus[$i]}" "$kessa" "$scene" >stdout.txt 2>stderr.txt); then
                seconds_since "$t0" >"$dir/time"
            else
                echo fail >"$dir/time"
            fi
        ) &
    done
    wait
    for i in "${!cpus[@]}"; do
        t=$(cat "$work/cap_$i/time")
        [[ $t == fail ]] && failed=1
        times+=("$t")
    done
    if ((failed)); then echo fail; else median "${times[@]}"; fi
}

# cap_of T1 TCAP: the speed-up the machine allows, processors x T1 / TCAP.
cap_of() { awk -v a="$1" -v b="$2" -v p="${#cpus[@]}" 'BEGIN { if (a !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/ || b + 0 == 0) print "-"; else printf "%.2f", p * a / b }'; }
fraction() { awk -v a="$1" -v b="$2" 'BEGIN { if (a !~ /^[0-9.]+$/ || b !~ /^[0-9.]+$/ || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

echo "versus.sh: kessa $kessa, $runs run(s) each, sizes ${size_list[*]}, $(nproc) cores, load average $(load) at start" >&2
echo "# kessa against POV-Ray"
echo
echo "kessa: \`$kessa\`; median of $runs run(s); $(nproc) cores; POV-Ray: $( ((use_povray)) && povray --version 2>&1 | grep -m1 -o 'POV-Ray [0-9][^ ]*' || echo 'not run')."
echo "Load average at start: $(load)."
for size in "${size_list[@]}"; do
    w=${size%x*} h=${size#*x}
    echo
    echo "## ${w}×${h}"
    echo
    header="| scene |"
    rule="|---|"
    if ((one_core)); then
        header+=" kessa 1 core | POV own 1 | POV wall 1 | k/own | k/wall |"
        rule+="---:|---:|---:|---:|---:|"
    fi
    if ((all_cores)); then
        header+=" kessa all | POV own all | POV wall all | k/own | k/wall |"
        rule+="---:|---:|---:|---:|---:|"
    fi
    ((one_core && all_cores)) && { header+=" speed-up |"; rule+="---:|"; }
    ((one_core && all_cores && cap)) && { header+=" cap | of cap |"; rule+="---:|---:|"; }
    echo "$header"
    echo "$rule"
    for n in "${rows[@]}"; do
        echo "versus.sh: $n at ${w}x${h} (load $(load))" >&2
        if [[ $w == 800 && $h == 600 ]]; then
            scene=$work/$n.scn
            cp "$(src_of "$n")/$n.scn" "$scene"
        else
            scene=$(scene_at "$n" "$w" "$h")
        fi
        aa=0
        [[ $n == *_aa ]] && aa=1
        pov=""
        ((use_povray)) && pov=$(pov_of "$n" || true)
        line="| $n |"
        k1=- kall=-
        for cores in 1 all; do
            [[ $cores == 1 ]] && ((!one_core)) && continue
            [[ $cores == all ]] && ((!all_cores)) && continue
            k=$(time_kessa "$cores" "$scene" "$w" "$h")
            own=- wall=-
            [[ -n $pov ]] && read -r own wall < <(time_povray "$cores" "$pov" "$aa" "$w" "$h")
            line+=" $(fmt "$k") | $(fmt "$own") | $(fmt "$wall") | $(ratio "$k" "$own") | $(ratio "$k" "$wall") |"
            [[ $cores == 1 ]] && k1=$k || kall=$k
        done
        ((one_core && all_cores)) && line+=" $(ratio "$k1" "$kall") |"
        if ((one_core && all_cores && cap)); then
            # Medians of --runs rounds of the cap runs; none where the lone
            # one-core run failed or timed out.
            caps=()
            if [[ $k1 =~ ^[0-9.]+$ ]]; then
                for ((r = 0; r < runs; r++)); do caps+=("$(time_cap "$scene")"); done
            else
                caps=(fail)
            fi
            if printf '%s\n' "${caps[@]}" | grep -qx fail; then tcap=fail; else tcap=$(median "${caps[@]}"); fi
            c=$(cap_of "$k1" "$tcap")
            line+=" $c | $(fraction "$(ratio "$k1" "$kall")" "$c") |"
        fi
        echo "$line"
    done
done
echo
echo "Load average at end: $(load). Times in seconds; k/own and k/wall below 1 mean kessa is faster; speed-up is kessa on one core over kessa on all cores; cap is the speed-up this machine allows on the scene, measured in the same run: ${#cpus[@]} one-core runs of it at once, each pinned to its own processor, give processors × (one-core time) / (their median time); of cap is the speed-up as a fraction of it."

echo "versus.sh: done, load average $(load)" >&2
