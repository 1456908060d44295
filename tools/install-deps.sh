#!/usr/bin/env bash
# Installs the Debian 12 packages VornTV needs to build, run and test.
# Usage: tools/install-deps.sh [run|test]   (default: test, which is a superset)
set -euo pipefail
mode="${1:-test}"

run_pkgs=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libqt6opengl6-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-libav gstreamer1.0-alsa gstreamer1.0-tools gstreamer1.0-plugins-ugly
  libasound2-dev libx11-dev
  ffmpeg
)
test_pkgs=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang clang-format libclang-rt-14-dev
  xvfb xauth xdotool imagemagick trayer
  libdvbpsi-dev libdvbv5-dev
  openbox dbus-daemon dbus-bin desktop-file-utils appstream
  gstreamer1.0-plugins-base-apps gstreamer1.0-x libavformat-dev mpv
)

pkgs=("${run_pkgs[@]}")
if [[ "$mode" == "test" ]]; then pkgs+=("${test_pkgs[@]}"); fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then exit 0; fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
