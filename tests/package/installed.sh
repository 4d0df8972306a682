#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build folder, installed with apt,
# kijun-cli and the window run from /usr/bin by a user whose home is a temporary folder,
# the files found in that user's folder and nothing written under /usr, the package removed.
#   bash tests/package/installed.sh BUILD
# Needs root and apt (it installs a package); without them it is skipped (exit 77).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$1"
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || skip "no apt on this machine"
if dpkg-query -W -f='${Status}' kijun 2>/dev/null | grep -q 'install ok installed'; then
  skip "kijun is already installed here; the test would replace and remove it"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-package.XXXXXX")"
installed=0
kijun_pid=""
cleanup() {
  if [ -n "$kijun_pid" ]; then
    kill -KILL "$kijun_pid" 2>/dev/null || true
  fi
  if [ "$installed" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=600 kijun >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

deb="$(bash scripts/package-debian.sh "$build" | tail -n 1)"
echo "package: $deb, $(du -k "$deb" | cut -f1) KiB"

# Everything the package needs is on a machine that builds Kijun: apt is to install the
# package alone and download nothing, which its plan shows first.
plan="$(apt-get install -s --no-install-recommends "$deb" | sed -n 's/^Inst \([^ ]*\).*/\1/p')"
[ "$plan" = kijun ] || fail "apt would install more than the package (no downloads in a test): $plan"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "$deb" >/dev/null \
  || fail "apt-get install $deb"
installed=1
for f in /usr/bin/kijun /usr/bin/kijun-cli /usr/share/applications/kijun.desktop \
  /usr/share/icons/hicolor/scalable/apps/kijun.svg /usr/share/metainfo/kijun.metainfo.xml \
  /usr/share/man/man1/kijun.1.gz /usr/share/man/man1/kijun-cli.1.gz /usr/share/kijun/installed; do
  [ -e "$f" ] || fail "$f is not installed"
done
if dpkg -L kijun | grep -q gsi-sim; then
  fail "the package holds the simulator"
fi

# A user of their own: a temporary home, no folder chosen. The window and the CLI talk to
# nothing beyond loopback: the user's endpoints.ini names a closed loopback port for every
# server and turns the map's tiles off.
home="$work/home"
user="$home/.local/share/kijun"
mkdir -p "$user"
cat >"$user/endpoints.ini" <<EOF
[endpoints]
gnss_data_server=http://127.0.0.1:9
station_list_server=http://127.0.0.1:9
survey_service=http://127.0.0.1:9
map_tiles=
[data_source]
host=127.0.0.1
EOF
as_user=(env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Asia/Tokyo
  QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS="--no-sandbox --disable-gpu" QTWEBENGINE_DISABLE_SANDBOX=1)

stamp="$work/stamp"
touch "$stamp"
sleep 1 # file times have a resolution of their own: later writes must be newer

version="$("${as_user[@]}" /usr/bin/kijun-cli --version)" || fail "kijun-cli --version"
echo "$version"
grep -qF "$user" <<<"$version" || fail "kijun-cli --version does not name $user"
grep -q "ユーザーのフォルダー" <<<"$version" || fail "kijun-cli --version does not say it is the user's folder"
sources="$("${as_user[@]}" /usr/bin/kijun-cli sources)" || fail "kijun-cli sources"
grep -q "^gsi-sftp-4.01" <<<"$sources" || fail "kijun-cli sources lists no gsi-sftp-4.01: $sources"
grep -qF "sftp://127.0.0.1/" <<<"$sources" || fail "kijun-cli sources does not take the user's endpoints.ini: $sources"

# The window, offscreen: started, asked to end as a session's logout does, closed with its
# files saved.
# env execs the program: the process started here is kijun itself.
"${as_user[@]}" /usr/bin/kijun >"$work/kijun.log" 2>&1 &
kijun_pid=$!
# Its request handler is in place once the process catches SIGTERM (bit 15 of SigCgt).
caught=0
for _ in $(seq 600); do
  mask="$(sed -n 's/^SigCgt:\t*//p' "/proc/$kijun_pid/status" 2>/dev/null || true)"
  if [ -n "$mask" ] && (((16#$mask >> 14) & 1)); then
    caught=1
    break
  fi
  kill -0 "$kijun_pid" 2>/dev/null || break
  sleep 0.1
done
[ "$caught" = 1 ] || {
  cat "$work/kijun.log" >&2
  fail "kijun did not start"
}
kill -TERM "$kijun_pid"
status=0
for _ in $(seq 1200); do
  kill -0 "$kijun_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$kijun_pid" 2>/dev/null; then
  cat "$work/kijun.log" >&2
  fail "kijun did not close within two minutes"
fi
wait "$kijun_pid" || status=$?
kijun_pid=""
[ "$status" = 0 ] || {
  cat "$work/kijun.log" >&2
  fail "kijun exited with $status"
}

for f in SORAFUNE.dat Kijyun.dat; do
  [ -s "$user/$f" ] || fail "$f was not saved in the user's folder $user"
done
# Written under /usr since the programs started: the programs' folders at all, or any file
# no package owns. (Files of packages that apt installs meanwhile, on a machine shared with
# other work, are theirs.)
while IFS= read -r file; do
  case "$file" in
  /usr/bin/* | /usr/share/kijun/*) fail "written under /usr: $file" ;;
  esac
  dpkg -S "$file" >/dev/null 2>&1 || fail "written under /usr: $file"
  echo "note: $file changed meanwhile (a package's file)"
done < <(find /usr -xdev -newer "$stamp" -not -type d 2>/dev/null)

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq -o DPkg::Lock::Timeout=600 kijun >/dev/null || fail "apt-get remove kijun"
installed=0
[ ! -e /usr/bin/kijun ] || fail "/usr/bin/kijun is left after the removal"
[ -s "$user/SORAFUNE.dat" ] || fail "the removal took the user's settings"
echo "PASS"
