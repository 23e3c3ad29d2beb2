#!/usr/bin/env bash
# Installs the Debian packages and npm modules that building, running and testing need.
# Idempotent: apt-get update runs once per machine (marker below) and only missing
# packages are installed.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libwebkit2gtk-4.1-dev libgtk-3-dev
  nlohmann-json3-dev libpcre2-dev libicu-dev libbrotli-dev brotli
  libgtest-dev googletest libbenchmark-dev
  ffmpeg pciutils xdg-utils
  xvfb xauth webkit2gtk-driver dbus-x11 bubblewrap xdg-dbus-proxy xdotool x11-utils libx11-dev procps
  fonts-dejavu-core fonts-noto-color-emoji
  nodejs npm
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

# node and npm may come from outside Debian on a developer machine; only ask apt for them
# when no node is on PATH at all.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  marker=/var/tmp/veloxa-apt-updated
  if [[ ! -f $marker ]]; then
    $SUDO apt-get update -qq
    $SUDO touch "$marker" 2>/dev/null || true
  fi
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
