#!/usr/bin/env bash
# man_lint_test.sh BUILD_DIR: every manual page the build made is clean
# under `mandoc -T lint` and `man --warnings`. Exits 77 without the tools.
set -euo pipefail
pages=("$1"/man/*.[1-9])
for tool in mandoc man; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
[[ -f ${pages[0]} ]] || { echo "FAILED: no manual pages in $1/man"; exit 1; }
status=0
for page in "${pages[@]}"; do
  lint=$(mandoc -T lint "$page" 2>&1) || true
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page.gz" 2>&1 >/dev/null) || true
  if [[ -n $lint || -n $warnings ]]; then
    echo "FAILED: $(basename "$page")"
    [[ -z $lint ]] || echo "$lint"
    [[ -z $warnings ]] || echo "$warnings"
    status=1
  fi
done
((status)) || echo "manual pages: ${#pages[@]} clean"
exit $status
