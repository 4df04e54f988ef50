#!/usr/bin/env bash
# identity.sh OLD_KESSA NEW_KESSA: runs two kessa binaries on the same scenes,
# each in a fresh folder of its own, and compares everything they leave:
# every file byte for byte (PNG files by their decoded pixels, since their
# deflate data may change while the picture does not), standard output (with the clock times of the
# progress line masked), standard error and the exit status. The scenes:
# - every bench scene (bench/scenes/*.scn, plain and adaptive);
# - every example (examples/*.scn, run in a fresh copy of examples/);
# - every scene the command-line tests run: the tests are built once more as
#   kessa_cli_record, with scripts/record-scene.sh standing in for kessa, which
#   keeps a copy of each folder and its arguments;
# - the generated scenes of scripts/identity_scenes.py (large CSG trees).
# Prints every difference and exits 1 if there is any, 0 if all is identical.
set -euo pipefail

usage() {
    cat <<'EOF'
usage: scripts/identity.sh [options] OLD_KESSA NEW_KESSA
  --jobs N       scenes run at once (default: number of cores)
  --build DIR    build folder of this tree for kessa_cli_record (default build;
                 configured with scripts/build.sh if missing)
  --only LIST    comma-separated sets to run: bench,examples,tests,generated
                 (default all)
  --keep DIR     keep every run folder in DIR (default: a removed temp dir)
  --timeout S    seconds one binary may take on one scene (default 600)
EOF
}

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
build=build
only=bench,examples,tests,generated
keep=""
timeout=600
bins=()
while (($#)); do
    case $1 in
    --jobs) jobs=${2:?--jobs needs a number}; shift 2 ;;
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --only) only=${2:?--only needs a list}; shift 2 ;;
    --keep) keep=${2:?--keep needs a folder}; shift 2 ;;
    --timeout) timeout=${2:?--timeout needs seconds}; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "identity.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) bins+=("$1"); shift ;;
    esac
done
((${#bins[@]} == 2)) || { usage >&2; exit 2; }
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "identity.sh: --jobs wants a positive whole number" >&2; exit 2; }
[[ $timeout =~ ^[1-9][0-9]*$ ]] || { echo "identity.sh: --timeout wants a positive whole number" >&2; exit 2; }
for i in 0 1; do
    b=${bins[$i]}
    [[ -f $b && -x $b ]] || { echo "identity.sh: $b is not an executable file" >&2; exit 2; }
    bins[$i]=$(cd "$(dirname "$b")" && pwd)/$(basename "$b")
done
old=${bins[0]} new=${bins[1]}
wants() { [[ ,$only, == *,$1,* ]]; }
for set in ${only//,/ }; do
    [[ $set =~ ^(bench|examples|tests|generated)$ ]] || { echo "identity.sh: unknown set $set" >&2; exit 2; }
done

if [[ -n $keep ]]; then
    mkdir -p "$keep"
    work=$(cd "$keep" && pwd)
    rm -rf "$work/cases" "$work/runs" "$work/record"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kessa-identity.XXXXXX")
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/cases" "$work/runs"

# A case is a folder: in/ (the files kessa starts with), args (its
# arguments, each ended by a NUL byte) and name (what to call it).
# Cases with the same files and arguments (an example the tests also run,
# tests that share a scene) count once.
ncase=0
declare -A seen=()
add_case() {  # add_case NAME SOURCE_FOLDER ARG...: copies SOURCE_FOLDER as in/
    local name=$1 src=$2 dir key
    shift 2
    key=$( { tar -C "$src" --sort=name --mtime=@0 --owner=0 --group=0 -cf - . && printf '%s\0' "$@"; } | sha1sum)
    [[ -z ${seen[$key]:-} ]] || return 0
    seen[$key]=1
    ncase=$((ncase + 1))
    dir=$work/cases/$(printf '%05d' "$ncase")
    mkdir -p "$dir/in"
    cp -a "$src/." "$dir/in/"
    printf '%s\0' "$@" >"$dir/args"
    printf '%s\n' "$name" >"$dir/name"
}

if wants bench; then
    for f in "$root"/bench/scenes/*.scn; do
        tmp=$work/src_bench
        rm -rf "$tmp" && mkdir -p "$tmp" && cp "$f" "$tmp/"
        add_case "bench/$(basename "$f")" "$tmp" "$(basename "$f")"
    done
    rm -rf "$work/src_bench"
fi

if wants examples; then
    for f in "$root"/examples/*.scn; do
        add_case "examples/$(basename "$f")" "$root/examples" "$(basename "$f")"
    done
fi

if wants generated; then
    /usr/bin/python3 "$root/scripts/identity_scenes.py" "$work/src_generated"
    for f in "$work"/src_generated/*.scn; do
        tmp=$work/src_one
        rm -rf "$tmp" && mkdir -p "$tmp" && cp "$f" "$tmp/"
        add_case "generated/$(basename "$f")" "$tmp" "$(basename "$f")"
    done
    rm -rf "$work/src_one" "$work/src_generated"
fi

if wants tests; then
    bdir=$build
    [[ $bdir == /* ]] || bdir=$root/$bdir
    if [[ ! -f $bdir/CMakeCache.txt ]]; then
        echo "identity.sh: configuring $bdir" >&2
        "$root/scripts/build.sh" "${bdir#"$root"/}" >/dev/null
    fi
    echo "identity.sh: building kessa_cli_record in $bdir" >&2
    cmake --build "$bdir" --target kessa_cli_record >/dev/null ||
        { echo "identity.sh: can't build kessa_cli_record in $bdir" >&2; exit 2; }
    # The tests run once, in shards side by side, with the old binary behind
    # the recorder; they need not pass (the new tests may expect new behaviour).
    mkdir -p "$work/record"
    shards=$jobs
    ((shards > 8)) && shards=8
    for ((s = 0; s < shards; s++)); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$s KESSA_RECORD_DIR=$work/record \
            KESSA_RECORD_REAL=$old "$bdir/kessa_cli_record" >"$work/record.log.$s" 2>&1 &
    done
    wait || true
    for r in "$work"/record/case.*; do
        [[ -d $r ]] || continue
        mapfile -d '' args <"$r/args"
        # Named by the arguments and the start of the scene they name.
        label=$(tr '\0' ' ' <"$r/args")
        first=${args[0]:-}
        [[ -n $first && -f $r/in/$first ]] && label+="($(head -c 60 "$r/in/$first" | tr -c '[:print:]' ' '))"
        add_case "tests/${label:0:100}" "$r/in" ${args[@]+"${args[@]}"}
    done
    rm -rf "$work/record" "$work"/record.log.*
fi

echo "identity.sh: $ncase scenes, $jobs at once; old $old, new $new" >&2

# run_case CASE_DIR: runs both binaries on the case, each in its own copy.
run_case() {
    local c=$1 id side bin out args
    id=$(basename "$c")
    for side in old new; do
        [[ $side == old ]] && bin=$KESSA_IDENTITY_OLD || bin=$KESSA_IDENTITY_NEW
        out=$KESSA_IDENTITY_RUNS/$id/$side
        mkdir -p "$out"
        cp -a "$c/in" "$out/files"
        mapfile -d '' args <"$c/args"
        set +e
        (cd "$out/files" && timeout "$KESSA_IDENTITY_TIMEOUT" "$bin" ${args[@]+"${args[@]}"} >"$out/stdout" 2>"$out/stderr" </dev/null)
        echo $? >"$out/status"
        set -e
    done
}
export -f run_case
export KESSA_IDENTITY_OLD=$old KESSA_IDENTITY_NEW=$new KESSA_IDENTITY_RUNS=$work/runs KESSA_IDENTITY_TIMEOUT=$timeout
start=$(date +%s)
find "$work/cases" -mindepth 1 -maxdepth 1 -type d | sort | xargs -P "$jobs" -I{} bash -c 'run_case "$1"' _ {}
echo "identity.sh: ran in $(($(date +%s) - start)) s" >&2

# Masked on the progress line: the clock times (start, estimates, end,
# seconds taken), and the running "max int" of the updates while rendering,
# which is the largest value of the rows done so far and so depends on the
# order in which the threads finish their rows (two runs of one binary differ
# there). The number of updates, their shares done and the final max int are
# compared.
mask() {
    sed -E 's/(started|etc|done) [0-9]{2}:[0-9]{2}:[0-9]{2}/\1 hh:mm:ss/g; s/took [0-9]+s/took Ns/g
            s/(% done, etc [^,]*, max int )[0-9.]+/\1x/g' "$1"
}
lines() { local n; n=$(wc -l <"$1"); [[ -s $1 && $(tail -c1 "$1" | od -An -c) != *'\n'* ]] && n=$((n + 1)); echo "$n"; }

# same_png A B: both files are PNG images of the same size, mode and
# pixels (and the same palette, for palette images).
same_png() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
from PIL import Image
try:
    a, b = (Image.open(p) for p in sys.argv[1:3])
    if a.format != "PNG" or b.format != "PNG":
        sys.exit(1)
    same = (a.size == b.size and a.mode == b.mode and a.tobytes() == b.tobytes()
            and a.getpalette() == b.getpalette())
except Exception:
    sys.exit(1)
sys.exit(0 if same else 1)
PY
}
is_png() { [[ $(head -c 8 "$1" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]]; }
# compare_file NAME PATH_OLD PATH_NEW: bytes, or pixels for two PNG files.
compare_file() {
    cmp -s "$2" "$3" && return 0
    if is_png "$2" && is_png "$3"; then
        if same_png "$2" "$3"; then
            png_pixels=$((png_pixels + 1))
            return 0
        fi
        report "$1" "$4 differs: its pixels are not the same"
        return 0
    fi
    report "$1" "$4 differs: $(cmp "$2" "$3" 2>&1 | head -1)"
}

files=0 written=0 nlines=0 bytes=0 diffs=0 errors=0 png_pixels=0
report() { diffs=$((diffs + 1)); echo "DIFFERENT $1: $2"; }
for c in "$work"/cases/*; do
    id=$(basename "$c")
    name=$(cat "$c/name")
    o=$work/runs/$id/old n=$work/runs/$id/new
    if [[ ! -f $o/status || ! -f $n/status ]]; then
        report "$name" "did not run"
        continue
    fi
    [[ $(cat "$o/status") == $(cat "$n/status") ]] || report "$name" "exit status $(cat "$o/status") against $(cat "$n/status")"
    if [[ $(cat "$o/status") != 0 ]]; then
        errors=$((errors + 1))
        # Only the tests run scenes that are meant to fail.
        [[ $name == tests/* ]] || echo "identity.sh: warning: $name ends with status $(cat "$o/status") on the old binary: $(head -c 200 "$o/stderr")" >&2
    fi
    for stream in stdout stderr; do
        if [[ $stream == stdout ]]; then
            cmp -s <(mask "$o/stdout") <(mask "$n/stdout") ||
                report "$name" "standard output differs: $(diff <(mask "$o/stdout" | tr '\b' '~') <(mask "$n/stdout" | tr '\b' '~') | head -c 400)"
        else
            cmp -s "$o/stderr" "$n/stderr" ||
                report "$name" "standard error differs: $(diff "$o/stderr" "$n/stderr" | head -c 400)"
        fi
        nlines=$((nlines + $(lines "$o/$stream")))
    done
    # Every file either side has, inputs included (a changed input is a fault too).
    while IFS= read -r -d '' f; do
        if [[ ! -e $o/files/$f && ! -L $o/files/$f ]]; then
            report "$name" "only the new binary left $f"
        elif [[ ! -e $n/files/$f && ! -L $n/files/$f ]]; then
            report "$name" "only the old binary left $f"
        elif [[ -d $o/files/$f || -d $n/files/$f ]]; then
            [[ -d $o/files/$f && -d $n/files/$f ]] || report "$name" "$f is a folder on one side only"
        elif [[ -L $o/files/$f || -L $n/files/$f ]]; then
            # A link is compared by where it leads, and only followed to a
            # regular file: it may dangle or loop.
            files=$((files + 1))
            if [[ ! -L $o/files/$f || ! -L $n/files/$f ]]; then
                report "$name" "$f is a link on one side only"
            elif [[ $(readlink "$o/files/$f") != $(readlink "$n/files/$f") ]]; then
                report "$name" "$f leads to $(readlink "$o/files/$f") against $(readlink "$n/files/$f")"
            elif [[ -f $o/files/$f && -f $n/files/$f ]]; then
                compare_file "$name" "$o/files/$f" "$n/files/$f" "$f"
            fi
        elif [[ ! -f $o/files/$f || ! -f $n/files/$f ]]; then
            # A pipe or a device is compared by its kind: opening a pipe
            # would wait for a writer that never comes.
            files=$((files + 1))
            [[ $(stat -c %F "$o/files/$f") == $(stat -c %F "$n/files/$f") ]] ||
                report "$name" "$f is a $(stat -c %F "$o/files/$f") against a $(stat -c %F "$n/files/$f")"
        else
            files=$((files + 1))
            [[ -e $c/in/$f ]] || written=$((written + 1))
            bytes=$((bytes + $(stat -c %s "$o/files/$f")))
            compare_file "$name" "$o/files/$f" "$n/files/$f" "$f"
        fi
    done < <( (cd "$o/files" && find . -mindepth 1 -printf '%P\0'; cd "$n/files" && find . -mindepth 1 -printf '%P\0') | sort -zu)
done

echo "identity.sh: $ncase scenes; compared $files files ($written written by kessa, $bytes bytes; $png_pixels PNG files whose bytes differ have the same pixels), $nlines lines of output and $((2 * ncase)) exit statuses ($errors scenes end with an error on the old binary)"
if ((diffs)); then
    echo "identity.sh: $diffs difference(s)${keep:+; the runs are in $work/runs}"
    [[ -n $keep ]] || echo "identity.sh: run again with --keep DIR to look at the files"
    exit 1
fi
echo "identity.sh: everything identical"
