#!/usr/bin/env bash
# Survey-results lookup benchmark: the lookup behind 基準点データ読込 over N stations in the
# embedded browser (offscreen, driven by its controller), against gsi-sim on loopback, next to the same N
# searches sent straight to the service's ReqDB.ashx with curl (one process, one connection).
# The lookup waits 100 ms after every search before it looks for the answer and then looks
# every 50 ms; those waits are part of its time. Figures are printed last.
#
#   bash bench/browser/run.sh [build-dir] [stations] [rounds]     (defaults: build 200 3)
#
# Needs: a build with the benchmark drivers (cmake --build BUILD --target gsi-sim
# lookup_bench) and curl.
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
stations="${2:-200}"
rounds="${3:-3}"
sim="$build/tools/gsi-sim/gsi-sim"
driver="$build/bench/browser/lookup_bench"
request_id=1234567890123456

for exe in "$sim" "$driver"; do
  [ -x "$exe" ] || { echo "bench: $exe not found; build it (with the web engine, KIJUN_WEBENGINE=ON): cmake --build $build --target gsi-sim lookup_bench" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "bench: curl is missing (bash scripts/setup-debian.sh)" >&2; exit 1; }

export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox --disable-gpu}"
export QTWEBENGINE_DISABLE_SANDBOX="${QTWEBENGINE_DISABLE_SANDBOX:-1}"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.qpa.*=false;js=false}"

work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-bench.XXXXXX")"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source scripts/gsi-sim.sh
start_gsi_sim "$sim" "$work/sim.out" --request-id "$request_id" --log /dev/null

"$driver" --stations "$stations" --print-codes >"$work/codes.txt"
while read -r code; do
  printf 'url = "%s/datums/ReqDB.ashx?SID=%s&Type=DatumView&DataT=0&DataN=1&Data=%s&ptyp=SbyCode"\noutput = "/dev/null"\n' \
    "$url" "$request_id" "$code"
done <"$work/codes.txt" >"$work/curl.cfg"

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for r in $(seq 1 "$rounds"); do
  echo "bench: round $r of $rounds" >&2
  "$driver" --server "$url" --request-id "$request_id" --stations "$stations" >"$work/driver.out" 2>"$work/driver.err" \
    || { cat "$work/driver.out" "$work/driver.err" >&2; exit 1; }
  sed -n 's/^seconds //p' "$work/driver.out" >>"$work/lookup.txt"
  t0=$(now)
  curl -s --fail -K "$work/curl.cfg"
  t1=$(now)
  seconds "$t0" "$t1" >>"$work/curl.txt"
done

t_lookup=$(median <"$work/lookup.txt")
t_curl=$(median <"$work/curl.txt")
awk -v l="$t_lookup" -v c="$t_curl" -v n="$stations" -v rounds="$rounds" 'BEGIN {
  printf "\n"
  printf "survey-results lookup, %d stations, median of %d rounds\n", n, rounds
  printf "  Kijun lookup (embedded browser)        %8.3f s   %8.1f ms per station\n", l, l * 1000 / n
  printf "  curl, one process, ReqDB.ashx direct   %8.3f s   %8.1f ms per station\n", c, c * 1000 / n
  printf "  ratio lookup/curl = %.1f  (the lookup pauses 100 ms per station by design)\n", l / c
}'
