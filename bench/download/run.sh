#!/usr/bin/env bash
# Download benchmark: one run of N marked stations (2N archives, time window 0, a whole
# day of 30-second data each) through the DownloadRun the データ取得 button starts, against
# gsi-sim on loopback, side by side with
#   (a) curl fetching the same addresses one after another in one process, then gzip -d,
#   (b) one curl process per archive and one gzip -d per archive, as classic tools do.
# Figures are printed last: the run's time as a ratio to (a) and (b), and its peak memory
# next to that of a run of 2 stations.
#
#   bash bench/download/run.sh [build-dir] [stations] [rounds]     (defaults: build 200 3)
#
# Needs: a build with the benchmark drivers (cmake --build BUILD --target gsi-sim
# download_driver), curl, gzip and GNU time (/usr/bin/time).
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
stations="${2:-200}"
rounds="${3:-3}"
sim="$build/tools/gsi-sim/gsi-sim"
driver="$build/bench/download/download_driver"

for exe in "$sim" "$driver"; do
  [ -x "$exe" ] || { echo "bench: $exe not found; build it: cmake --build $build --target gsi-sim download_driver" >&2; exit 1; }
done
for tool in curl gzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/setup-debian.sh)" >&2; exit 1; }
done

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

# Room for every archive of the run in the simulator's memory, so that all three contenders
# are served from memory and only the client side is measured.
source scripts/gsi-sim.sh
start_gsi_sim "$sim" "$work/sim.out" --cache-mb 2048 --log /dev/null

"$driver" --server "$url" --folder "$work/unused" --stations "$stations" --print-urls >"$work/urls.txt"
archives=$(wc -l <"$work/urls.txt")

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# curl config for (a): every address with its output file, fetched one after another.
make_config() {
  local dir="$1"
  while read -r u; do
    printf 'url = "%s"\noutput = "%s/%s"\n' "$u" "$dir" "${u##*/}"
  done <"$work/urls.txt" >"$work/curl.cfg"
}

echo "bench: $archives archives of $stations stations from $url; warming the simulator's cache…" >&2
mkdir -p "$work/warm"
make_config "$work/warm"
curl -s --fail -K "$work/curl.cfg"
rm -rf "$work/warm"

run_kijun() { # $1 stations, $2 result file for "seconds rss_kb"
  local dir="$work/kijun"
  rm -rf "$dir"
  local t0 t1
  t0=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$driver" --server "$url" --folder "$dir" --stations "$1" >"$work/driver.out"
  t1=$(now)
  local rss
  rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
  local expected=$(( 2 * $1 ))
  local got
  got=$(find "$dir" -type f -name '*.10[on]' | wc -l)
  [ "$got" -eq "$expected" ] || { echo "bench: the run left $got of $expected files" >&2; exit 1; }
  echo "$(seconds "$t0" "$t1") $rss" >>"$2"
}

run_curl_one_process() {
  local dir="$work/curl-a"
  rm -rf "$dir"; mkdir -p "$dir"
  make_config "$dir"
  local t0 t1
  t0=$(now)
  curl -s --fail -K "$work/curl.cfg"
  gzip -d -- "$dir"/*.gz
  t1=$(now)
  seconds "$t0" "$t1" >>"$work/a.txt"
}

run_curl_per_file() {
  local dir="$work/curl-b"
  rm -rf "$dir"; mkdir -p "$dir"
  local t0 t1 u f
  t0=$(now)
  while read -r u; do
    f="$dir/${u##*/}"
    curl -s --fail -o "$f" "$u"
    gzip -d -- "$f"
  done <"$work/urls.txt"
  t1=$(now)
  seconds "$t0" "$t1" >>"$work/b.txt"
}

for r in $(seq 1 "$rounds"); do
  echo "bench: round $r of $rounds" >&2
  run_kijun "$stations" "$work/kijun.txt"
  run_curl_one_process
  run_curl_per_file
done
run_kijun 2 "$work/small.txt"
run_kijun 2 "$work/small.txt"

t_run=$(cut -d' ' -f1 "$work/kijun.txt" | median)
rss_run=$(cut -d' ' -f2 "$work/kijun.txt" | sort -n | tail -n 1)
rss_small=$(cut -d' ' -f2 "$work/small.txt" | sort -n | tail -n 1)
t_a=$(median <"$work/a.txt")
t_b=$(median <"$work/b.txt")

awk -v run="$t_run" -v a="$t_a" -v b="$t_b" -v rss="$rss_run" -v small="$rss_small" \
    -v n="$stations" -v files="$archives" -v rounds="$rounds" 'BEGIN {
  ra = run / a; rb = run / b; growth = rss / small
  printf "\n"
  printf "download run, %d stations (%d archives, window 0), median of %d rounds\n", n, files, rounds
  printf "  Kijun DownloadRun (download_driver)     %8.3f s\n", run
  printf "  (a) curl, one process + gzip -d         %8.3f s   ratio run/(a) = %.3f  (limit 1.15: %s)\n", a, ra, ra <= 1.15 ? "ok" : "OVER"
  printf "  (b) curl per file + gzip -d per file    %8.3f s   ratio run/(b) = %.3f\n", b, rb
  printf "  peak memory, %d stations                %8.1f MB\n", n, rss / 1024
  printf "  peak memory, 2 stations                 %8.1f MB   ratio = %.3f  (%s)\n", small / 1024, growth, \
         rss <= small * 1.10 + 4096 ? "does not grow" : "GROWS"
  printf "  (the fixed 1 s pause after the pre-flight request is left out of the run: it is a wait, not work)\n"
}'
