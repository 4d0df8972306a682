#!/usr/bin/env bash
# Compact RINEX benchmark: a whole day of a multi-GNSS station at 30 s as gsi-sim serves it
# hourly (24 gzip'd Compact RINEX files, ssssdddh.yyd.gz) decoded by `kijun-cli decode` to
# disk, and decoded and joined into the day's one file by `kijun-cli join` (what a run does
# with the hours of a window), side by side with `gzip -dc` of the same day as one plain RINEX
# .gz file to disk. Figures are printed last: decoding, and decoding with joining, as ratios
# to gzip's time, and kijun-cli's peak memory for 24 hours next to that for 2 hours.
#
#   bash bench/crinex/run.sh [build-dir] [rounds]     (defaults: build 5)
#
# Needs: a build with the driver and the program (cmake --build BUILD --target kijun-cli
# crinex_bench_data), gzip and GNU time (/usr/bin/time). Configure the build with
# -DCMAKE_BUILD_TYPE=Release for figures that mean something.
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
rounds="${2:-5}"
cli="$build/src/cli/kijun-cli"
data="$build/bench/crinex/crinex_bench_data"

for exe in "$cli" "$data"; do
  [ -x "$exe" ] || { echo "bench: $exe not found; build it: cmake --build $build --target kijun-cli crinex_bench_data" >&2; exit 1; }
done
for tool in gzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/setup-debian.sh)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-bench-crinex.XXXXXX")"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

echo "bench: writing a day of hourly files…" >&2
"$data" --folder "$work/in" >"$work/data.txt"
hourly=("$work"/in/*d.gz)
daily=$(ls "$work"/in/*o.gz)
[ "${#hourly[@]}" -eq 24 ] || { echo "bench: expected 24 hourly files, found ${#hourly[@]}" >&2; exit 1; }

now() { date +%s%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rss_of() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$1"; }

run_decode() { # $1 result file, then the input files
  local out="$work/decoded" result="$1"
  shift
  rm -rf "$out"; mkdir -p "$out"
  local t0 t1
  t0=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$cli" decode "$@" --out "$out" >/dev/null
  t1=$(now)
  echo "$(seconds "$t0" "$t1") $(rss_of "$work/time.txt")" >>"$result"
}

run_join() { # the hourly compact files, decoded and joined into one file
  local t0 t1
  t0=$(now)
  /usr/bin/time -v -o "$work/time-join.txt" "$cli" join "${hourly[@]}" --out "$work/joined-day.o" >/dev/null 2>&1
  t1=$(now)
  echo "$(seconds "$t0" "$t1") $(rss_of "$work/time-join.txt")" >>"$work/join.txt"
}

run_gzip() {
  local out="$work/plain"
  rm -rf "$out"; mkdir -p "$out"
  local t0 t1
  t0=$(now)
  /usr/bin/time -v -o "$work/time-gzip.txt" sh -c 'gzip -dc "$1" >"$2"' sh "$daily" "$out/day.o"
  t1=$(now)
  echo "$(seconds "$t0" "$t1") $(rss_of "$work/time-gzip.txt")" >>"$work/gzip.txt"
}

# The day decoded must be the day served: same epochs, same values.
run_decode "$work/check.txt" "${hourly[@]}"
run_gzip
decoded_bytes=$(cat "$work"/decoded/* | wc -c)
decoded=("$work"/decoded/*)
{ cat "${decoded[0]}"; for f in "${decoded[@]:1}"; do sed '1,/END OF HEADER/d' "$f"; done; } >"$work/joined.o"
cmp -s "$work/joined.o" "$work/plain/day.o" \
  || { echo "bench: the decoded hours are not the day gsi-sim serves as one file" >&2; exit 1; }
run_join
cmp -s <(sed '1,/END OF HEADER/d' "$work/joined-day.o") <(sed '1,/END OF HEADER/d' "$work/plain/day.o") \
  || { echo "bench: the joined day's epochs are not the day gsi-sim serves as one file" >&2; exit 1; }
rm -f "$work/gzip.txt" "$work/join.txt"

for r in $(seq 1 "$rounds"); do
  echo "bench: round $r of $rounds" >&2
  run_decode "$work/day.txt" "${hourly[@]}"
  run_join
  run_gzip
done
run_decode "$work/two.txt" "${hourly[@]:0:2}"
run_decode "$work/two.txt" "${hourly[@]:0:2}"

t_day=$(cut -d' ' -f1 "$work/day.txt" | median)
t_gzip=$(cut -d' ' -f1 "$work/gzip.txt" | median)
t_both=$(cut -d' ' -f1 "$work/join.txt" | median)
rss_join=$(cut -d' ' -f2 "$work/join.txt" | sort -n | tail -n 1)
rss_day=$(cut -d' ' -f2 "$work/day.txt" | sort -n | tail -n 1)
rss_two=$(cut -d' ' -f2 "$work/two.txt" | sort -n | tail -n 1)
rss_gzip=$(cut -d' ' -f2 "$work/gzip.txt" | sort -n | tail -n 1)

awk -v day="$t_day" -v both="$t_both" -v rjoin="$rss_join" -v gz="$t_gzip" -v rss="$rss_day" -v two="$rss_two" -v rgz="$rss_gzip" \
    -v rounds="$rounds" -v bytes="$decoded_bytes" 'BEGIN {
  ratio = day / gz
  printf "\n"
  printf "Compact RINEX, one day (24 hourly files, %.1f MB of RINEX), median of %d rounds\n", bytes / 1048576, rounds
  printf "  kijun-cli decode, 24 .d.gz files        %8.3f s   peak %7.1f MB\n", day, rss / 1024
  printf "  gzip -dc of the day as one .o.gz        %8.3f s   peak %7.1f MB\n", gz, rgz / 1024
  printf "  ratio decode/gzip = %.3f\n", ratio
  printf "  kijun-cli join, 24 .d.gz into one file  %8.3f s   peak %7.1f MB\n", both, rjoin / 1024
  printf "  ratio (decode + join)/gzip = %.3f  (goal 1.5: %s)\n", both / gz, both / gz <= 1.5 ? "ok" : "OVER"
  printf "  peak memory, 2 hourly files             %18.1f MB   ratio 24/2 = %.3f  (%s)\n", two / 1024, rss / two, \
         rss <= two * 1.10 + 4096 ? "does not grow" : "GROWS"
}'
