#!/usr/bin/env bash
# Installs whatever the build needs and is missing, on Debian. Safe to run
# again: when everything is present it does nothing but check.
set -euo pipefail

packages=(cmake g++ ninja-build pkg-config libgtest-dev libbenchmark-dev
          libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
          python3-pil vim
          mandoc man-db bash-completion dpkg-dev fakeroot file lintian)
# The tests of kessa-anim (videos, GNU parallel over ssh to an sshd of their
# own) and of the Python package (built and installed offline from Debian's
# packages into a venv).
packages+=(ffmpeg parallel rsync openssh-client openssh-server
           python3-numpy python3-pytest python3-pip python3-setuptools python3-wheel python3-venv)

# node and npm run the editor tests and package the VS Code extension. A
# machine may have them from elsewhere than Debian; only when the commands
# are missing are Debian's installed.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y "${missing[@]}"
fi

"$(dirname "$0")/setup-editors.sh"
