#!/usr/bin/env bash
# kijun.exe of the Windows build, started as a user starts it and closed again, under Wine:
#  - offscreen (the platform every other Windows test uses): it starts and keeps running;
#    offscreen has no window that Windows could ask to close, so it is ended by force;
#  - in a window of Wine's own on a virtual display (Xvfb), with Qt's Windows platform: it
#    starts, and closes when Windows asks its window to (WM_CLOSE, as the close button and
#    the end of a session do), saving its files and ending with 0.
# KIJUN_SCREENSHOT=FILE.png keeps a picture of the window (ImageMagick's import).
#   bash tests/package/windows-program.sh WINE-RUN KIJUN.EXE
set -euo pipefail
run="$1"
kijun="$2"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
if [ -z "${DISPLAY:-}" ] && [ -z "${KIJUN_UNDER_XVFB:-}" ]; then
  command -v xvfb-run >/dev/null || fail "xvfb-run is not installed (Debian: xvfb xauth)"
  KIJUN_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1400x1000x24" bash "$0" "$@"
fi
work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-program.XXXXXX")"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$work"' EXIT
wine_path() { "$run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# running SECONDS: whether the started program is still there after SECONDS.
running() {
  local i
  for ((i = 0; i < $1; i++)); do
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 1
  done
}

mkdir -p "$work/offscreen" "$work/window"
# Every address on loopback, nothing that answers: a test never reaches beyond this machine.
for folder in "$work/offscreen" "$work/window"; do
  printf '[endpoints]\ngnss_data_server=http://127.0.0.1:9\nstation_list_server=http://127.0.0.1:9\nsurvey_service=http://127.0.0.1:9\nmap_tiles=\n' >"$folder/endpoints.ini"
done
KIJUN_PROGRAM_FOLDER="$(wine_path "$work/offscreen")" "$run" "$kijun" >"$work/offscreen.log" 2>&1 </dev/null &
pid=$!
running 15 || fail "kijun.exe (offscreen) ended at its start: $(cat "$work/offscreen.log")"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# A Wine prefix of its own: the desktop of the other tests' session has no display.
export KIJUN_WINEPREFIX="$(dirname "$run")/wine-display"
KIJUN_PROGRAM_FOLDER="$(wine_path "$work/window")" "$run" "$kijun" -platform windows >"$work/window.log" 2>&1 </dev/null &
pid=$!
running 20 || fail "kijun.exe (window) ended at its start: $(cat "$work/window.log")"
if [ -n "${KIJUN_SCREENSHOT:-}" ]; then
  import -window root "$KIJUN_SCREENSHOT" || echo "no screenshot: ImageMagick's import failed" >&2
fi
"$run" taskkill /im kijun.exe >/dev/null 2>&1 || fail "taskkill found no kijun.exe"
for ((i = 0; i < 60; i++)); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 1
done
kill -0 "$pid" 2>/dev/null && fail "kijun.exe did not close within 60 s of WM_CLOSE"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "kijun.exe ended with $rc after WM_CLOSE: $(cat "$work/window.log")"
saved="$(ls "$work/window" | grep -v '^endpoints.ini$' | tr '\n' ' ')"
[ -n "$saved" ] || fail "kijun.exe saved nothing in its program folder at the close"
echo "PASS: kijun.exe started offscreen and in a window, and closed on WM_CLOSE; it saved $saved"
