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
  # The Windows build (scripts/package-windows.sh): MinGW-w64 with posix threads, the
  # libraries Debian builds for it, Wine for its tools and tests, xz for the sources.
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libgcrypt-mingw-w64-dev libz-mingw-w64-dev
  wine wine64 xz-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# The Windows build compiles Qt and the libraries from Debian's own source packages, so apt
# needs a deb-src entry: the same mirrors, suites and components the machine already uses.
update=0
if [ -z "$(apt-cache showsrc qt6-base 2>/dev/null | head -1)" ]; then
  entries=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != /etc/apt/sources.list.d/kijun-deb-src.sources ] || continue
    entries+="$(sed -n 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/; /^Types:/!p; /^Types: deb-src$/p' "$f")"$'\n\n'
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    while read -r type rest; do
      [ "$type" = deb ] && entries+="$(printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' \
        "$(awk '{print $1}' <<<"$rest")" "$(awk '{print $2}' <<<"$rest")" "$(cut -d' ' -f3- <<<"$rest")")"$'\n\n'
    done < <(sed 's/\[[^]]*\]//' "$f")
  done
  printf '%s' "$entries" | $SUDO tee /etc/apt/sources.list.d/kijun-deb-src.sources >/dev/null
  update=1
fi

if ((${#missing[@]})) || ((update)); then
  $SUDO apt-get update -qq
fi
if ((${#missing[@]})); then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # vsftpd is there for the tests, which start their own on loopback: the system's
  # service (which Debian starts on installing) stays off.
  if command -v systemctl >/dev/null 2>&1 && systemctl is-enabled vsftpd >/dev/null 2>&1; then
    $SUDO systemctl disable --now vsftpd || true
  fi
fi
