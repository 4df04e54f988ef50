#!/usr/bin/env bash
# setup.sh [package|build|test]: installs on Debian what is missing for
#   package  a Release build of the programs and its Debian package
#            (scripts/package.sh): compiler, CMake, the image libraries,
#            dpkg-dev and file for CPack;
#   build    a default build, which makes the tests and benchmarks too:
#            the above and GoogleTest and Google Benchmark;
#   test     the whole test suite (the default): the above and the tools the
#            tests run (Vim, the man-page and package checkers, GNU parallel,
#            entr, make, ffmpeg, rsync and ssh, Python's numpy, Pillow, pytest,
#            pip and venv, Node.js and npm, Debian's Chromium) and the pinned
#            npm tools of editors/vscode and tests/browser.
# Safe to run again: when everything is present it does nothing but check.
set -euo pipefail
level=${1:-test}

packages=(cmake g++ ninja-build pkg-config libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
          dpkg-dev file)
case $level in
  package) ;;
  build) packages+=(libgtest-dev libbenchmark-dev) ;;
  test)
    packages+=(libgtest-dev libbenchmark-dev
               python3-pil vim mandoc man-db bash-completion fakeroot lintian
               make parallel entr bsdextrautils)
    # The tests of kessa-anim (videos, GNU parallel over ssh to an sshd of
    # their own) and of the Python package (built and installed offline from
    # Debian's packages into a venv). The package itself installs as plain
    # sources and needs none of them to be built.
    packages+=(ffmpeg rsync openssh-client openssh-server
               python3-numpy python3-pytest python3-pip python3-setuptools python3-wheel python3-venv)
    # node and npm run the editor and browser tests and package the VS Code
    # extension. A machine may have them from elsewhere than Debian; only
    # when the commands are missing are Debian's installed.
    if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
      packages+=(nodejs npm)
    fi
    ;;
  *) echo "usage: scripts/setup.sh [package|build|test]" >&2; exit 2 ;;
esac

missing() {
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      echo "$p"
    fi
  done
}

sudo=()
if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
updated=false
install() {
  if [[ $updated == false ]]; then
    "${sudo[@]}" apt-get update
    updated=true
  fi
  "${sudo[@]}" apt-get install -y "$@"
}

mapfile -t need < <(missing "${packages[@]}")
if ((${#need[@]})); then
  echo "installing: ${need[*]}"
  install "${need[@]}"
fi

if [[ $level == test ]]; then
  # The browser test drives Debian's Chromium; where it cannot be had (an
  # architecture without it), that test is skipped and the rest goes on.
  if [[ -z $(command -v chromium) ]] && ! install chromium; then
    echo "setup: Debian's chromium could not be installed; the browser test will be skipped" >&2
  fi
  "$(dirname "$0")/setup-npm.sh"
fi
