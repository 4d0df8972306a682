#!/usr/bin/env bash
# Installs every Debian package that building, testing and the demo need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools
  libqt6opengl6-dev libgl-dev
  zlib1g-dev libsodium-dev libcurl4-openssl-dev libssh-dev libarchive-dev libgeographiclib-dev libisal-dev
  rtklib openssh-server openssh-client tinyproxy-bin vsftpd openssl clang-format
  qt6-translations-l10n
  xvfb xauth fonts-noto-cjk
  curl wget gzip time
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64 dpkg-dev file lintian nsis
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # vsftpd is there for the tests, which start their own on loopback: the system's
  # service (which Debian starts on installing) stays off.
  if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled vsftpd >/dev/null 2>&1; then
    $SUDO systemctl disable --now vsftpd || true
  fi
fi
