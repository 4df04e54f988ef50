#!/usr/bin/env bash
# vim_test.sh SOURCE_DIR BIN_DIR: runs Vim headless on the kessa Vim files:
# highlight groups, file types and :make. Exit 77 (skipped) without Vim.
set -euo pipefail
src=$1
bin=$2
if ! command -v vim >/dev/null; then
  echo "vim is not installed (scripts/setup.sh installs it); skipping"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scenes/sub"
cd "$work/scenes"
printf 'set_value a 1\ninclude "sub/b.inc"\n' > main.scn
printf 'set_value b 2\n\nset_value a 3\n' > sub/b.inc
printf 'set_value a 1\nset_value b rad ( 2 ,\nset_value c 3\n' > typo.scn
printf 'include "none.inc"\n' > missing.scn
printf 'set_value a 1\n' > good.scn
printf 'set_value a 1\nrender sphere ( 1 ) xyz ( 0 , 0 , -5 ) xyz ( 0 , 0 , 1 ) xyz ( 0 , 1 , 0 ) rad ( 20 ) rad ( 20 ) 8 8 1 0 "dark.png"\n' > dark.scn
result=$work/result
vim -N -u NONE -i NONE -n -Es \
  --cmd "let g:kessa_vim_dir = '$src/editors/vim'" \
  --cmd "let g:kessa_bin_dir = '$bin'" \
  --cmd "let g:kessa_fixtures = '$src/tests/fixtures/editors'" \
  --cmd "let g:kessa_examples = '$src/examples'" \
  --cmd "let g:kessa_work = '$work/scenes'" \
  --cmd "let g:kessa_result = '$result'" \
  -S "$src/tests/editors/vim_test.vim" </dev/null >/dev/null 2>&1 || true
if [[ ! -f $result ]]; then
  echo "vim stopped before the end of vim_test.vim"
  exit 1
fi
if [[ -s $result ]]; then
  cat "$result"
  exit 1
fi
echo "vim: highlight groups, file types and :make as expected"
