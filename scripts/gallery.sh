#!/usr/bin/env bash
# gallery.sh: renders every example scene from a fresh copy of examples/,
# shrinks each picture to at most 320 pixels wide into docs/gallery/, and
# writes docs/gallery.md. Run it again whenever an example changes; a new
# example needs its line in the table below.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" build >/dev/null

# One line per scene on what it shows.
declare -A shows=(
  [colours.scn]="Every kind of colour: a target from col_cyl, a globe from col_sph, a marble ball from a 3D texture map, the checker bitmap sharp, smoothed and turned, and marble cubes that carry their veins or stay in one block (col_nomove)."
  [csg.scn]="The five combinations, left to right: union, isect, diff, sdiff and extent, built with every transformation, and resurf dressing a whole tree in one surface; adaptive anti-aliasing."
  [demo.scn]="A glass ball, a drilled marble die, a mirror ball and a red ball on a checked board under two lights; adaptive anti-aliasing."
  [glass.scn]="Refraction, reflection and pale shadows through glass: a ball, a lens on its rim and a tumbler before a framed mirror."
  [primitives.scn]="All 26 primitive solids, each cut down to a block, in extents; one ray per pixel."
  [tower.scn]="Inside a round temple through the cylindrical projection: 160 degrees from the floor to the dome in one picture, then looking straight up, anti-aliased."
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples" "$work/examples"
rm -f "$work"/examples/*.png
mkdir -p "$root/docs/gallery"
rm -f "$root"/docs/gallery/*.png

page=$root/docs/gallery.md
{
  echo "# Gallery"
  echo
  echo "Every scene in [examples/](../examples), as kessa renders it (the pictures are shrunk"
  echo "to at most 320 pixels wide). Run a scene from its folder, \`cd examples && kessa demo.scn\`;"
  echo "\`bash scripts/gallery.sh\` renders them all again and rewrites this page."
} > "$page"

for scene_path in "$work"/examples/*.scn; do
  scene=$(basename "$scene_path")
  line=${shows[$scene]:-}
  [[ -n $line ]] || { echo "gallery.sh: no line for $scene in the table" >&2; exit 1; }
  before=$(ls "$work/examples")
  (cd "$work/examples" && "$root/build/kessa" "$scene" >/dev/null)
  images=$(comm -13 <(echo "$before") <(ls "$work/examples"))
  printf '\n## [%s](../examples/%s)\n\n%s\n\n' "$scene" "$scene" "$line" >> "$page"
  for image in $images; do
    name=${image%.*}.png
    /usr/bin/python3 - "$work/examples/$image" "$root/docs/gallery/$name" <<'PY'
import sys
from PIL import Image
picture = Image.open(sys.argv[1]).convert("RGB")
if picture.width > 320:
    picture = picture.resize((320, round(picture.height * 320 / picture.width)), Image.LANCZOS)
picture.save(sys.argv[2], optimize=True)
PY
    printf '![%s, from %s](gallery/%s)\n' "$image" "$scene" "$name" >> "$page"
  done
done
echo "wrote $page and $(ls "$root/docs/gallery" | wc -l) pictures in docs/gallery/"
