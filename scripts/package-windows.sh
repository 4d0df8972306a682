#!/usr/bin/env bash
# Kijun for 64-bit Windows, cross-built on Debian with MinGW-w64:
#   bash scripts/package-windows.sh BUILD [cmake options…]
# writes the installer BUILD/package/kijun-VERSION-windows-x64.exe (its path is printed
# last) and beside it the portable folder BUILD/package/Kijun: kijun.exe, kijun-cli.exe and
# the DLLs and Qt plugins they need. Qt and the libraries come from
# scripts/windows-toolchain.sh (built once into a cache outside the clone). The build has no
# web engine. Options after BUILD go to cmake, e.g. -DKIJUN_BUILD_TESTS=ON for the tests
# that then run under Wine with ctest --test-dir BUILD.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || {
  echo "usage: bash scripts/package-windows.sh BUILD [cmake options…]" >&2
  exit 2
}
build="$(mkdir -p "$1" && cd "$1" && pwd)"
shift

prefix="$(bash "$here/scripts/windows-toolchain.sh" | tail -1)"
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/windows/mingw-w64-x86_64.cmake" \
  -DKIJUN_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DKIJUN_WEBENGINE=OFF \
  -DKIJUN_BUILD_TESTS=OFF -DKIJUN_BUILD_BENCH=OFF -DKIJUN_BUILD_SIM=OFF "$@" >"$build/configure.log" || {
  cat "$build/configure.log" >&2
  exit 1
}
cmake --build "$build"

package="$build/package"
rm -rf "$package"
mkdir -p "$package"
staging="$(mktemp -d "${TMPDIR:-/tmp}/kijun-windows.XXXXXX")"
trap 'rm -rf "$staging"' EXIT
cmake --install "$build" --prefix "$staging" --strip >"$build/install.log"
# The portable folder: the programs with what they need, and no mark of an installation,
# so the programs keep their files beside themselves.
cp -r "$staging/bin" "$package/Kijun"

(cd "$build" && cpack -G NSIS -B "$package" >"$build/cpack.log" 2>&1) || {
  cat "$build/cpack.log" "$package"/_CPack_Packages/*/NSIS/NSISOutput.log >&2 2>/dev/null || true
  exit 1
}
rm -rf "$package/_CPack_Packages"
installer="$(ls "$package"/kijun-*-windows-x64.exe)"
echo "$installer"
