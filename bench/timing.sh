# Shared by the bench scripts (sourced, not run): the work folder, the clock,
# the median of some runs and the load.

# bench_work NAME KEEP: sets work to KEEP (made if missing) when it is given,
# else to a fresh folder under TMPDIR that is removed on exit.
bench_work() {
    if [[ -n $2 ]]; then
        mkdir -p "$2"
        work=$(cd "$2" && pwd)
    else
        work=$(mktemp -d "${TMPDIR:-/tmp}/kessa-$1.XXXXXX")
        trap 'rm -rf "$work"' EXIT
    fi
}

now_ns() { date +%s%N; }
seconds_since() { awk -v a="$1" -v b="$(now_ns)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
