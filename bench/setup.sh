#!/usr/bin/env bash
# Times the set-up of big scenes: n spheres (10 000, 100 000 and 1 000 000 by
# default) written out in one flat union and built through variables (see
# setup_scenes.py), rendered at 1x1 so that what is timed is reading the scene
# and building what the render needs. kessa is timed as a whole process;
# POV-Ray, when installed, by its own Parse and Bounding times, with its
# whole-process time beside them. Peak memory is the largest resident set of
# the process. Prints a markdown table.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: bench/setup.sh [options] [KESSA]
  KESSA          kessa binary to time (default: build/kessa of this tree)
  --n LIST       comma-separated numbers of spheres, multiples of 100 up to
                 1000000 (default 10000,100000,1000000)
  --runs N       runs per measurement; the median is reported (default 3)
  --no-povray    time kessa only
  --keep DIR     keep the scenes and logs in DIR instead of a removed temp dir
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
ns=10000,100000,1000000
runs=3
use_povray=1
keep=""
kessa=""
while (($#)); do
    case $1 in
    --n) ns=${2:?--n needs a list}; shift 2 ;;
    --runs) runs=${2:?--runs needs a number}; shift 2 ;;
    --no-povray) use_povray=0; shift ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "setup.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) [[ -z $kessa ]] || { echo "setup.sh: more than one binary given" >&2; exit 2; }
       kessa=$1; shift ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "setup.sh: --runs wants a positive whole number" >&2; exit 2; }
IFS=, read -r -a n_list <<<"$ns"
for n in "${n_list[@]}"; do
    [[ $n =~ ^[1-9][0-9]*$ ]] || { echo "setup.sh: bad number of spheres $n" >&2; exit 2; }
done
kessa=${kessa:-$root/build/kessa}
[[ -x $kessa ]] || { echo "setup.sh: no kessa binary at $kessa (build one with scripts/build.sh build)" >&2; exit 2; }
kessa=$(cd "$(dirname "$kessa")" && pwd)/$(basename "$kessa")
[[ -x /usr/bin/time ]] || { echo "setup.sh: /usr/bin/time (Debian package time) is needed for the peak memory" >&2; exit 2; }
if ((use_povray)) && ! command -v povray >/dev/null; then
    echo "setup.sh: povray is not installed; timing kessa only" >&2
    use_povray=0
fi

# shellcheck source=timing.sh
. "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
bench_work setup "$keep"
trap 'echo "setup.sh: interrupted" >&2; exit 130' INT TERM

/usr/bin/python3 "$root/bench/setup_scenes.py" "$work" "${n_list[@]}" || exit 2

# run_timed DIR CMD...: runs CMD in DIR; prints "WALL PEAK_KB", or "fail fail".
run_timed() {
    local dir=$1
    shift
    if (cd "$dir" && /usr/bin/time -f '%e %M' -o usage.txt "$@" >stdout.txt 2>stderr.txt); then
        cat "$dir/usage.txt"
    else
        echo "setup.sh: $* failed in $dir: $(head -c 300 "$dir/stderr.txt")" >&2
        echo fail fail
    fi
}

# median_or_fail V...: the median, or fail when any run failed.
median_or_fail() {
    if printf '%s\n' "$@" | grep -qx fail; then echo fail; else median "$@"; fi
}

# time_kessa SCENE: "WALL PEAK_MB", medians.
time_kessa() {
    local scene=$1 dir=$work/k_$(basename "$1" .scn) i walls=() peaks=() w p
    mkdir -p "$dir"
    cp "$scene" "$dir/"
    for ((i = 0; i < runs; i++)); do
        read -r w p < <(run_timed "$dir" "$kessa" "$(basename "$scene")")
        walls+=("$w")
        [[ $p == fail ]] && peaks+=(fail) || peaks+=("$(awk -v k="$p" 'BEGIN { printf "%.1f", k / 1024 }')")
    done
    echo "$(median_or_fail "${walls[@]}") $(median_or_fail "${peaks[@]}")"
}

# POV-Ray's Parse and Bounding seconds from its statistics.
pov_setup_time() {
    tr '\r' '\n' <"$1" | awk '
        /(Parse|Bounding) Time:/ && match($0, /\(([0-9.]+) seconds\)/) {
            s = substr($0, RSTART + 1); sub(/ seconds\).*/, "", s); sum += s; n++
        }
        END { if (n) printf "%.3f", sum }'
}

# time_povray POV: "OWN WALL PEAK_MB", medians.
time_povray() {
    local pov=$1 dir=$work/p_$(basename "$1" .pov) i own=() walls=() peaks=() w p t
    mkdir -p "$dir"
    cp "$pov" "$dir/"
    for ((i = 0; i < runs; i++)); do
        read -r w p < <(run_timed "$dir" povray -D +W1 +H1 +FN8 "+I$(basename "$pov")" +Oout.png)
        walls+=("$w")
        if [[ $p == fail ]]; then
            peaks+=(fail)
            own+=(fail)
            continue
        fi
        peaks+=("$(awk -v k="$p" 'BEGIN { printf "%.1f", k / 1024 }')")
        t=$(pov_setup_time "$dir/stderr.txt")
        [[ -n $t ]] || { echo "setup.sh: no Parse or Bounding time in POV-Ray's log (see $dir/stderr.txt)" >&2; t=fail; }
        own+=("$t")
    done
    echo "$(median_or_fail "${own[@]}") $(median_or_fail "${walls[@]}") $(median_or_fail "${peaks[@]}")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "fail" || b == "fail" || a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
per_solid() { awk -v mb="$1" -v n="$2" 'BEGIN { if (mb == "fail" || mb == "-") print "-"; else printf "%.0f", mb * 1048576 / n }'; }

echo "setup.sh: kessa $kessa, $runs run(s) each, n ${n_list[*]}, load average $(load) at start" >&2
echo "# Set-up of big scenes"
echo
echo "kessa: \`$kessa\`; median of $runs run(s); POV-Ray: $( ((use_povray)) && povray --version 2>&1 | grep -m1 -o 'POV-Ray [0-9][^ ]*' || echo 'not run')."
echo "Load average at start: $(load)."
echo
echo "| scene | spheres | kessa s | kessa MB | kessa B/solid | POV parse+bounding s | POV wall s | POV MB | POV B/solid | k s / POV own | k s / POV wall | k MB / POV MB |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for n in "${n_list[@]}"; do
    for form in inline vars; do
        echo "setup.sh: $form $n (load $(load))" >&2
        read -r kw km < <(time_kessa "$work/${form}_$n.scn")
        own=- pw=- pm=-
        ((use_povray)) && read -r own pw pm < <(time_povray "$work/${form}_$n.pov")
        echo "| ${form} | $n | $kw | $km | $(per_solid "$km" "$n") | $own | $pw | $pm | $(per_solid "$pm" "$n") | $(ratio "$kw" "$own") | $(ratio "$kw" "$pw") | $(ratio "$km" "$pm") |"
    done
done
echo
echo "Load average at end: $(load). inline: one flat union of n spheres written out; vars: a row of 100 in a variable, a plane of copies of the row, the scene of copies of the plane. Every render is 1×1. kessa s is its whole process (reading the scene, building the index, the one pixel, the file); POV parse+bounding is the Parse and Bounding times of POV-Ray's own statistics, POV wall its whole process. MB is the peak resident memory of the process; B/solid that over n."
echo "setup.sh: done, load average $(load)" >&2
