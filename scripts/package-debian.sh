#!/usr/bin/env bash
# Builds the Debian package of Kijun, kijun_VERSION_amd64.deb, and checks it with lintian:
#   bash scripts/package-debian.sh BUILD
# BUILD is a build folder. One already built (the tests' build, say) is used as it is: only
# the two programs and the package's files are brought up to date. A folder without a
# build is configured first as a release build without tests. The package is written to
# BUILD/package/ and its path printed last.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-}"
if [ -z "$build" ]; then
  echo "使い方: bash scripts/package-debian.sh BUILD" >&2
  exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIJUN_BUILD_TESTS=OFF -DKIJUN_BUILD_BENCH=OFF
elif [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S . -B "$build" # a configuration cut short
fi
cmake --build "$build" --target kijun kijun-cli kijun-package-files

out="$(cd "$build" && pwd)/package"
rm -rf "$out"
mkdir -p "$out"
# CPack takes what the install rules put under /usr; dpkg-shlibdeps names the libraries'
# packages.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
deb="$(ls "$out"/kijun_*.deb)"

if command -v lintian >/dev/null; then
  # Errors fail the package; warnings are shown.
  lintian --fail-on error --tag-display-limit 0 "$deb"
else
  echo "package-debian: lintian is not installed; the package was not checked" >&2
fi
echo "$deb ($(du -k "$deb" | cut -f1) KiB)" >&2
echo "$deb"
