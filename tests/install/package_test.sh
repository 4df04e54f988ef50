#!/usr/bin/env bash
# package_test.sh BUILD_DIR: makes the Debian package of the build, checks
# its control fields, installs it into a fresh dpkg root (no --force), runs
# the installed kessa and kessa-check on an installed example and the
# installed Python package, reads the installed manual pages and the links of
# the installed documents, purges it and checks that nothing is left; lintian
# finds no error.
# Exits 77 (skipped) without root or the Debian tools.
set -euo pipefail
build=$(cd "$1" && pwd)

skip() { echo "SKIPPED: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "dpkg --root needs root"
for tool in cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps lintian man; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/kessa_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "no package made"

# Control fields: the image libraries among the dependencies, a section and
# an extended description.
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in 'libpng[0-9-]*' 'libjpeg[0-9]*-turbo' 'libtiff[0-9]+' 'libgif[0-9]+'; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends names no $lib"
done
[[ $(dpkg-deb -f "$deb" Section) == graphics ]] || fail "section is not graphics"
[[ $(dpkg-deb -f "$deb" Description | wc -l) -gt 3 ]] || fail "no extended description"

# A fresh root whose dpkg database knows just the packages we depend on, as
# installed on this machine, so that dpkg checks the dependencies for real.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin"/{info,updates,triggers}
touch "$admin/available"
for p in $(tr ',' '\n' <<<"$depends" | sed 's/(.*)//; s/|.*//' | tr -d ' '); do
  dpkg-query -s "$p" | sed '/^Conffiles:/,/^[^ ]/{/^Conffiles:/d;/^ /d}'
  echo
  touch "$admin/info/$(dpkg-query -W -f='${binary:Package}' "$p").list"
done > "$admin/status"
snapshot() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
snapshot > "$work/before"

dpkg --root="$root" -i "$deb" > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
[[ $(dpkg-query --admindir="$admin" -W -f='${Status}' kessa) == "install ok installed" ]] ||
  fail "kessa is not installed in the fresh root"

# The installed program on an installed example, copied as kessa(1) says.
cp -r "$root/usr/share/doc/kessa/examples" "$work/examples"
(cd "$work/examples" && "$root/usr/bin/kessa" demo.scn > "$work/demo.log") ||
  fail "the installed kessa failed on demo.scn"
[[ -s $work/examples/demo.png ]] || fail "demo.png was not written"
# The installed checker passes the same example in silence.
check_out=$(cd "$work/examples" && "$root/usr/bin/kessa-check" demo.scn 2>&1) ||
  fail "the installed kessa-check failed on demo.scn: $check_out"
[[ -z $check_out ]] || fail "the installed kessa-check printed: $check_out"
# The installed Python package, where Debian's python3 looks, renders with
# the installed kessa (where numpy and Pillow are there to read the image).
if [[ -x /usr/bin/python3 ]]; then
  site=$root/usr/lib/python3/dist-packages
  PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$site /usr/bin/python3 -c '
import sys, kessa
assert kessa.__file__.startswith(sys.argv[1]), kessa.__file__
s = kessa.Scene(ambient=(1, 1, 1))
s.render(kessa.sphere(1), kessa.look_at((0, 0, -5), (0, 0, 0), 8, 6))
try:
    import numpy, PIL
except ImportError:
    sys.exit(0)
assert kessa.render(s, kessa=sys.argv[2]).shape == (6, 8, 3)
' "$site" "$root/usr/bin/kessa" || fail "the installed Python package does not work"
fi
file_type=$(file -b "$root/usr/bin/kessa" 2>/dev/null || true)
[[ -z $file_type || $file_type == *", stripped"* ]] || fail "kessa is not stripped: $file_type"

# The manual pages, found by name in the installed tree.
for page in "1 kessa:EXIT STATUS" "5 kessa-scene:LEXICAL RULES" \
            "1 kessa-check:EXIT STATUS" "1 kessa-texmap:EXIT STATUS" "1 kessa-watch:EXIT STATUS" \
            "1 kessa-anim:EXIT STATUS"; do
  read -r section name <<<"${page%%:*}"
  MANWIDTH=80 man --manpath="$root/usr/share/man" -P cat "$section" "$name" 2>&1 |
    grep -q "${page#*:}" || fail "man $section $name does not show ${page#*:}"
done

# The documents travel with the programs: every relative link and picture of
# the installed Markdown files resolves there, and kessa-scene(5) names the
# installed language reference.
docs=$root/usr/share/doc/kessa
for page in README.md docs/language.md docs/tools.md docs/image-files.md docs/gallery.md \
            docs/animation.md; do
  [[ -f $docs/$page ]] || fail "$page is not installed"
done
/usr/bin/python3 "$(dirname "$0")/doc_links.py" "$docs" || fail "installed documents have dead links"
MANWIDTH=200 man --manpath="$root/usr/share/man" -P cat 5 kessa-scene 2>&1 |
  grep -q "/usr/share/doc/kessa/docs/language.md" || fail "kessa-scene(5) does not name the installed language.md"

# The completion, where bash-completion looks for it on demand.
if [[ -r /usr/share/bash-completion/bash_completion ]]; then
  XDG_DATA_DIRS=$root/usr/share bash --norc --noprofile -c \
    'source /usr/share/bash-completion/bash_completion && __load_completion kessa && complete -p kessa' \
    > /dev/null 2>&1 || fail "bash-completion does not find the installed completion"
fi

dpkg --root="$root" -P kessa > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -P"; }
snapshot > "$work/after"
diff "$work/before" "$work/after" || fail "purging kessa left files behind"

lint_status=0
lintian --fail-on error "$deb" > "$work/lintian.log" 2>&1 || lint_status=$?
grep -v 'running with root' "$work/lintian.log" || true
((lint_status == 0)) || fail "lintian reports errors"
echo "package: all checks passed"
