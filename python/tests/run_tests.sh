#!/usr/bin/env bash
# run_tests.sh KESSA: the Python package's tests under Debian's Python, with
# the kessa given. Exits 77, a skip, where pytest, numpy or Pillow is
# missing; scripts/setup.sh installs them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
[[ -x $python ]] || { echo "SKIPPED: no $python"; exit 77; }
for module in pytest numpy PIL; do
  "$python" -c "import $module" 2> /dev/null ||
    { echo "SKIPPED: $python has no $module (scripts/setup.sh installs python3-pytest, python3-numpy, python3-pil)"; exit 77; }
done
# Nothing written into the source tree: no byte code, no pytest cache.
export PYTHONDONTWRITEBYTECODE=1
export KESSA_BINARY=$1
exec "$python" -m pytest -q -p no:cacheprovider "$here"
