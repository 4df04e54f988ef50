#!/usr/bin/env bash
# completion_test.sh SOURCE_DIR: the bash completion of kessa, loaded the way
# bash-completion loads it on demand, offers scene files and folders for the
# one argument and nothing after it. Exits 77 without bash-completion.
set -euo pipefail
source_dir=$1
main=/usr/share/bash-completion/bash_completion
[[ -r $main ]] || { echo "SKIPPED: bash-completion is not installed (scripts/setup.sh installs it)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/bash-completion/completions" "$work/dir/sub" "$work/dir/empty"
cp "$source_dir/completions/kessa" "$work/share/bash-completion/completions/kessa"
touch "$work/dir/"{a.scn,b.SCN,c.inc,d.png,"with space.scn"} "$work/dir/sub/e.scn"

# Runs the completion in a fresh interactive-like shell: words... then the
# cursor word; prints the offered words one a line, sorted.
complete_words() {
  XDG_DATA_DIRS="$work/share" BASH_COMPLETION_USER_DIR="$work/none" bash --norc --noprofile -c '
    cd "$1"; shift
    source '"$main"'
    __load_completion kessa || { echo "no completion for kessa"; exit 1; }
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    registered=$(complete -p kessa); func=${registered#*-F }; func=${func%% *}
    "$func" kessa "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' bash "$work/dir" "$@"
}

status=0
check() {
  local expected=$1; shift
  local got
  got=$(complete_words "$@" | paste -sd'|' -)
  if [[ $got != "$expected" ]]; then
    echo "FAILED: completing '$*': got '$got', want '$expected'"
    status=1
  fi
}
check 'a.scn|b.SCN|empty|sub|with space.scn' kessa ''
check 'a.scn' kessa 'a'
check 'sub/e.scn' kessa 'sub/'
check '' kessa a.scn ''
((status)) || echo "completion: all cases passed"
exit $status
