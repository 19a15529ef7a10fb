#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqscintilla2-qt6-dev
  libzip-dev zlib1g-dev libgraphicsmagick++1-dev graphicsmagick
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation2 xvfb xauth xdotool x11-utils imagemagick
  libxcb1-dev libxcb-damage0-dev zip unzip python3 libjpeg-turbo-progs clang libclang-rt-14-dev
  libjpeg-dev fonts-urw-base35 fonts-dejavu-core libattr1-dev libacl1-dev libseccomp-dev
  desktop-file-utils appstream dpkg-dev file man-db librsvg2-bin
  dbus dbus-bin at-spi2-core python3-gi gir1.2-atspi-2.0
  dbus-daemon locales trash-cli
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    {
      echo "install-deps.sh: ${#missing[@]} Debian packages are missing, and installing them needs root"
      echo "(there is no sudo here). As root, run:"
      echo
      echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
      echo
      echo "or run this script as root: bash $0"
    } | fold -s -w 100 >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
