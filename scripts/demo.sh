#!/usr/bin/env bash
# Builds kessa and renders the demo scene into demo.png at the top of the tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" build -DCMAKE_BUILD_TYPE=Release
cd "$root/examples"
"$root/build/kessa" demo.scn
mv -f demo.png "$root/demo.png"
echo "wrote $root/demo.png"
