#!/usr/bin/env bash
# The Windows installer made by scripts/package-windows.sh, run as a user would, under Wine
# in a Wine prefix of its own: installed silently for this user alone, the installed
# kijun-cli.exe run (with nothing but the installed folder to find its DLLs in), then
# uninstalled silently, leaving the user's own folder %APPDATA%\Kijun.
#   bash tests/package/windows-installer.sh BUILD
set -euo pipefail
build="$1"
installer="$(ls "$build"/package/kijun-*-windows-x64.exe 2>/dev/null | head -1)"
[ -n "$installer" ] || {
  echo "FAIL: no installer in $build/package: make it with bash scripts/package-windows.sh $build" >&2
  exit 1
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
export WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/kijun-wine.XXXXXX")"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset WINEPATH
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
wineboot -i >/dev/null 2>&1 </dev/null
# A wineserver of its own, so that none inherits the caller's output.
wineserver -p30 >/dev/null 2>&1 </dev/null || true
unix() { winepath -u "$(wine cmd /c echo "$1" 2>/dev/null | tr -d '\r')" 2>/dev/null; }
programs="$(unix '%LOCALAPPDATA%')/Programs/Kijun"
appdata="$(unix '%APPDATA%')"
shortcut="$appdata/Microsoft/Windows/Start Menu/Programs/電子基準点データ取得.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kijun'

timeout 300 wine "$installer" /S </dev/null || fail "the installer ended with $?"
wineserver -w
for f in bin/kijun.exe bin/kijun-cli.exe bin/Qt6Core.dll bin/platforms/qwindows.dll \
  bin/translations/qtbase_ja.qm share/kijun/installed Uninstall.exe; do
  [ -f "$programs/$f" ] || fail "not installed: $programs/$f"
done
[ -f "$shortcut" ] || fail "no Start-menu entry $shortcut"
wine reg query "$key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry $key"

# Installed, the programs keep the user's files in %APPDATA%\Kijun.
version="$(timeout 120 wine "$programs/bin/kijun-cli.exe" --version </dev/null 2>&1 | tr -d '\r')" ||
  fail "kijun-cli.exe --version ended with $?: $version"
grep -q '^kijun-cli ' <<<"$version" || fail "kijun-cli.exe --version printed: $version"
grep -qF 'AppData\Roaming\Kijun' <<<"$version" || fail "the installed program does not keep its files in %APPDATA%\\Kijun: $version"
sources="$(timeout 120 wine "$programs/bin/kijun-cli.exe" sources </dev/null 2>&1 | tr -d '\r')" ||
  fail "kijun-cli.exe sources ended with $?: $sources"
grep -q '^gsi-sftp-4.01 ' <<<"$sources" || fail "kijun-cli.exe sources printed: $sources"

mkdir -p "$appdata/Kijun"
echo "the user's own" >"$appdata/Kijun/keep.txt"
timeout 300 wine "$programs/Uninstall.exe" /S </dev/null || fail "the uninstaller ended with $?"
# The uninstaller runs on from a copy of itself; it is done when the prefix is idle.
timeout 300 wineserver -w
[ ! -e "$programs" ] || fail "left behind: $(cd "$programs" && find . | head -5 | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu entry stayed"
! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry stayed"
[ -f "$appdata/Kijun/keep.txt" ] || fail "the uninstaller removed the user's folder %APPDATA%\\Kijun"
echo "PASS: $(basename "$installer") ($(du -k "$installer" | cut -f1) KiB) installed, ran and uninstalled"
