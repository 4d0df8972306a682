#!/usr/bin/env bash
# The libraries of Kijun's Windows build, cross-built with Debian's MinGW-w64 from Debian's
# own source packages: Qt's qtbase, libssh (on libgcrypt), curl (Schannel), libarchive
# (zlib) and GeographicLib. They are installed once into a cache outside the clone, keyed by
# the packages' versions, the compiler and the build options below, so a second run costs
# nothing:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/kijun-windows/KEY/prefix
#   bash scripts/windows-toolchain.sh        # prints the prefix last
# Needs the deb-src entry and the packages of scripts/setup-debian.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cache="${KIJUN_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kijun-windows}"
toolchain="$here/cmake/windows/mingw-w64-x86_64.cmake"
jobs="$(nproc)"
packages=(qt6-base libssh curl libarchive geographiclib)

# The versions apt would fetch now; a security update of any of them makes a new key.
versions=()
for p in "${packages[@]}"; do
  v="$(apt-cache showsrc "$p" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -1)"
  [ -n "$v" ] || {
    echo "windows-toolchain: no source package $p: is the deb-src entry there (bash scripts/setup-debian.sh)?" >&2
    exit 1
  }
  versions+=("$p=$v")
done
key="$({
  printf '%s\n' "${versions[@]}"
  x86_64-w64-mingw32-g++-posix --version | head -1
  grep -E '^(build |  -D)' "$0"
  cat "$toolchain"
} | sha256sum | cut -c1-16)"
prefix="$cache/$key/prefix"
if [ -f "$cache/$key/done" ]; then
  echo "$prefix"
  exit 0
fi

echo "windows-toolchain: building ${versions[*]} into $prefix" >&2
work="$cache/$key/work"
rm -rf "$work" "$prefix"
mkdir -p "$work" "$cache/src"
(cd "$cache/src" && apt-get source -qq --download-only "${versions[@]}" >/dev/null 2>&1) || {
  (cd "$cache/src" && apt-get source --download-only "${versions[@]}") >&2
  exit 1
}
unpack() { # package=version -> source folder
  local name="${1%%=*}" version="${1#*=}"
  dpkg-source -x --no-check "$cache/src/${name}_${version#*:}.dsc" "$work/$name" >/dev/null 2>&1
}
for v in "${versions[@]}"; do unpack "$v"; done

export KIJUN_WINDOWS_PREFIX="$prefix"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKIJUN_WINDOWS_PREFIX="$prefix"
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON)
build() { # name, cmake options...
  local name="$1"
  shift
  local log="$work/$name.log"
  if ! { cmake -S "$work/$name" -B "$work/build-$name" "${common[@]}" "$@" &&
    cmake --build "$work/build-$name" -j "$jobs" && cmake --install "$work/build-$name"; } >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "windows-toolchain: $name failed; the whole log is $log" >&2
    exit 1
  fi
  echo "windows-toolchain: $name built" >&2
}

# Qt: Core, Gui, Widgets, Network (Schannel), Test, with Debian's own Qt as the host's tools.
# OpenGL off needs INPUT_opengl too (the dynamic OpenGL of the Windows platform stays on
# otherwise); Debian's tarball has no wintab, so no tablet events.
build qt6-base \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF \
  -DFEATURE_tabletevent=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
  -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON -DFEATURE_icu=OFF \
  -DFEATURE_xml=OFF -DFEATURE_system_zlib=OFF
# SFTP: libssh on libgcrypt and zlib (Debian's libgcrypt-mingw-w64-dev, libz-mingw-w64-dev).
build libssh -DWITH_GCRYPT=ON -DWITH_ZLIB=ON -DWITH_EXAMPLES=OFF -DUNIT_TESTING=OFF \
  -DWITH_GSSAPI=OFF -DWITH_NACL=OFF
# https, ftp and ftps: curl with Windows' own TLS (Schannel) and certificate store.
build curl -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF -DBUILD_CURL_EXE=OFF -DCURL_ZLIB=ON -DUSE_LIBIDN2=OFF \
  -DCURL_DISABLE_LDAP=ON -DENABLE_MANUAL=OFF -DBUILD_TESTING=OFF -DUSE_NGHTTP2=OFF
# The navigation archives: tar and gzip only. The ZLIB_WINAPI test would run a Windows
# program; its answer (not needed: MinGW's zlib is plain cdecl) is given here.
build libarchive -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= \
  -DENABLE_OPENSSL=OFF -DENABLE_LZMA=OFF -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF \
  -DENABLE_EXPAT=OFF -DENABLE_ICONV=OFF -DENABLE_LZ4=OFF -DENABLE_ZSTD=OFF -DENABLE_LIBB2=OFF \
  -DENABLE_CNG=OFF -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF \
  -DENABLE_ACL=OFF -DENABLE_XATTR=OFF -DENABLE_LZO=OFF -DENABLE_MBEDTLS=OFF -DENABLE_NETTLE=OFF
build geographiclib -DBUILD_DOCUMENTATION=OFF

rm -rf "$work"
touch "$cache/$key/done"
echo "$prefix"
