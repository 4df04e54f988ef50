#!/usr/bin/env bash
# Stands in for kessa in kessa_cli_record, the command-line tests built to
# collect the scenes they run: keeps a copy of the folder the test runs kessa
# in (before kessa runs) with the arguments, then runs the real kessa, so the
# tests behave as usual. scripts/identity.sh replays the copies.
# KESSA_RECORD_DIR: where the copies go; KESSA_RECORD_REAL: the real kessa.
set -u
if [[ -n ${KESSA_RECORD_DIR:-} ]]; then
    case_dir=$(mktemp -d "$KESSA_RECORD_DIR/case.XXXXXXXX") || exit 126
    mkdir "$case_dir/in"
    # The test runner has already opened .stdout and .stderr here for kessa.
    for f in .[!.]* ..?* *; do
        [[ -e $f || -L $f ]] || continue
        [[ $f == .stdout || $f == .stderr ]] && continue
        cp -a -- "$f" "$case_dir/in/" 2>/dev/null
    done
    printf '%s\0' "$@" >"$case_dir/args"
fi
exec "${KESSA_RECORD_REAL:?KESSA_RECORD_REAL names the kessa to run}" "$@"
