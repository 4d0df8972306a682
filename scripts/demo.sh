#!/usr/bin/env bash
# Starts Kijun against the local simulator of GSI's servers, so that the program can be
# tried without the internet: bash scripts/demo.sh [--sftp] [build-dir]   (default: build)
#
# --sftp also serves the simulated files of GSI's SFTP service (hourly RINEX 4.01 Compact
# RINEX of yesterday and today in Japan, four stations in 東京) through Debian's sshd on
# loopback and chooses gsi-sftp-4.01 as the data source; it needs root, since it adds a
# demo account.
#
# The simulator listens on a free loopback port. The session keeps its files in a folder of
# its own (KIJUN_PROGRAM_FOLDER), whose endpoints.ini points the program at the simulator and
# chooses the data source the session serves: classic (the simulator's plain HTTP) or, with
# --sftp, gsi-sftp-4.01. Settings of an earlier session or of a real installation play no
# part, so the steps it prints work as written. The folder and the simulator go when kijun
# exits.
set -euo pipefail

cd "$(dirname "$0")/.."
sftp=0
if [ "${1:-}" = "--sftp" ]; then
  sftp=1
  shift
  source tools/gsi-sim/sftp-demo.sh
fi
build="${1:-build}"
sim="$build/tools/gsi-sim/gsi-sim"
kijun="$build/src/kijun"

for exe in "$sim" "$kijun"; do
  if [ ! -x "$exe" ]; then
    echo "demo: $exe not found; build first: cmake -S . -B $build -G Ninja && cmake --build $build" >&2
    exit 1
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-demo.XXXXXX")"
mkdir -p "$work/program"
export KIJUN_PROGRAM_FOLDER="$work/program"
ini="$KIJUN_PROGRAM_FOLDER/endpoints.ini"
sim_pid=""

cleanup() {
  if [ "$sftp" = 1 ]; then
    stop_sftp_demo
  fi
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The station list names its number column 局番号, as the copy into the selection grid
# expects, so that copied stations carry their number.
source scripts/gsi-sim.sh
start_gsi_sim "$sim" "$work/gsi-sim.out" --page-variant header-kyokubangou --log "$work/gsi-sim.log"

cat >"$ini" <<EOF
; Written by scripts/demo.sh for one session against the local simulator.
[endpoints]
gnss_data_server=$url
station_list_server=$url
survey_service=$url
search_request_id=1234567890123456
map_tiles=$url/xyz/std/{z}/{x}/{y}.png
EOF

if [ "$sftp" = 1 ]; then
  day="$(TZ=Asia/Tokyo date -d yesterday +%F)"
  # A few stations keep the tree quick to write (a whole prefecture takes minutes).
  sftp_stations="0223,0228,0297,0594"
  start_sftp_demo "$sim" "$work" "$day" "$sftp_stations"
  printf '\n[data_source]\nname=gsi-sftp-4.01\nhost=%s\n' "$sftp_host" >>"$ini"
  echo "demo: SFTP on $sftp_host, files of $day; 設定 → データ配信元 のアカウントに"
  echo "demo:   ユーザー名 $sftp_user / パスワード $sftp_password を入れて下さい"
  echo "demo:   初回の接続でホスト鍵 $sftp_fingerprint を信頼するか尋ねられます"
  echo "demo:   SFTP で配信している観測点: ${sftp_stations//,/ } (東京)"
fi

if [ "$sftp" = 0 ]; then
  # The simulator's plain-HTTP layout; a new installation would otherwise start on the SFTP
  # service, which the simulator does not serve without --sftp.
  printf '\n[data_source]\nname=classic\n' >>"$ini"
  echo "demo: データ配信元 classic (シミュレーターの HTTP)。アカウントは要りません"
fi
echo "demo: simulator on $url (request log: $work/gsi-sim.log)"
echo "demo: 設定と一覧はこのデモの間だけ $KIJUN_PROGRAM_FOLDER に保存します"
echo "demo: 1. 一覧 → 基準点データ読込 で基準点一覧を読み込みます"
echo "demo: 2. 一覧の基準点をダブルクリックして基本にコピーし、基本の「選択」列で ○ を付けます"
echo "demo: 3. 設定 で保存フォルダーを指定し、時間選択・日時選択の後 データ取得 を押します"
echo "demo: Web タブのログインは、設定のユーザーID demo / パスワード demo1234 で試せます"

# The embedded browser's sandbox cannot run as root.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if command -v xvfb-run >/dev/null; then
    echo "demo: no display found; running kijun under xvfb-run (close it with Ctrl+C)"
    xvfb-run -a "$kijun" || status=$?
  else
    echo "demo: no display found and xvfb-run is missing" >&2
    status=1
  fi
else
  "$kijun" || status=$?
fi
exit "$status"
