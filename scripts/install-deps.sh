#!/usr/bin/env bash
# Installs the Debian packages Lumaret builds, runs and tests with. Safe to run again: it installs
# only what is missing. Runs as root, or through sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev
  qt6-image-formats-plugins qt6-translations-l10n
  gstreamer1.0-plugins-good gstreamer1.0-libav
  libssl-dev libsqlite3-dev zlib1g-dev libicu-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg imagemagick libheif-examples xdg-utils
  fonts-liberation2 fonts-dejavu-core fonts-noto-core fonts-noto-color-emoji
  poppler-utils xvfb xauth
  libimobiledevice-utils usbmuxd
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
