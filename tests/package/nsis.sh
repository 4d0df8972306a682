#!/usr/bin/env bash
# Builds the Windows installer of a stand-in tree with CPack and makensis (see
# tests/package/nsis/CMakeLists.txt) and checks what the script holds.
#   bash tests/package/nsis.sh
set -euo pipefail
cd "$(dirname "$0")"
command -v makensis >/dev/null || {
  echo "SKIP: makensis is not installed (Debian: nsis)"
  exit 0
}
work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-nsis.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cmake -S nsis -B "$work" -G Ninja >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log" >&2
  exit 1
}
(cd "$work" && cpack -G NSIS >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" "$work"/_CPack_Packages/*/NSIS/NSISOutput.log >&2 2>/dev/null || true
  exit 1
}
installer="$work/kijun-1.0-windows-x64.exe"
[ -s "$installer" ] || {
  echo "FAIL: no installer written" >&2
  exit 1
}
script="$(ls "$work"/_CPack_Packages/*/NSIS/project.nsi)"
# For this user alone, into the user's program folder; the uninstaller removes the files it
# installed and never names the user's folder of settings.
for line in 'RequestExecutionLevel user' 'InstallDir "$LOCALAPPDATA\Programs\Kijun"' \
  'CreateShortCut "${SHORTCUT}" "$INSTDIR\bin\kijun.exe"' 'Delete "$INSTDIR\bin\kijun.exe"' \
  'Delete "$INSTDIR\share\kijun\installed"' 'DeleteRegKey HKCU "${UNINSTALL_KEY}"'; do
  grep -qF "$line" "$script" || {
    echo "FAIL: the installer's script lacks: $line" >&2
    exit 1
  }
done
code="$(grep -v '^[[:space:]]*;' "$script")"
if grep -q '\$APPDATA\|SetShellVarContext all\|HKLM' <<<"$code"; then
  echo "FAIL: the installer's script touches the user's settings or all users" >&2
  exit 1
fi
echo "PASS: $(du -k "$installer" | cut -f1) KiB installer from $(basename "$script")"
