#!/usr/bin/env bash
# Installs everything a fresh machine needs to build, run and test Orvanta.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libboost1.81-dev libpq-dev nlohmann-json3-dev libsodium-dev libbrotli-dev
  libspdlog-dev libfmt-dev libcli11-dev libgtest-dev libgmock-dev libcurl4-openssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev
  postgresql-15 postgresql-client-15 postgresql-contrib
  librsvg2-bin imagemagick sox libsox-fmt-mp3 brotli
  chromium xvfb xauth dbus-x11 x11-utils xdotool notification-daemon wrk poppler-utils
  fonts-dejavu-core fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[setup] installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq || true
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page dependencies, from the lock file only.
if [ -f package-lock.json ]; then
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
fi
