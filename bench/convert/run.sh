#!/usr/bin/env bash
# Conversion benchmark: a whole day of 30-second multi-GNSS observations (2,880 epochs,
# RINEX 3.04, gzip-compressed as served) converted to RINEX 2.11 by `kijun-cli convert`,
# side by side with `gzip -dc` of the same file to disk, in alternating rounds. Figures are
# printed last: the median time as a ratio to gzip -dc (goal: at most 1.5), and the peak
# memory of both. The day is built from the real ACOR fixture's epochs (convert_bench_day).
#
#   bash bench/convert/run.sh [build-dir] [rounds]     (defaults: build 5)
#
# Needs: cmake --build BUILD --target kijun-cli convert_bench_day in an optimised build
# (-DCMAKE_BUILD_TYPE=Release), gzip and GNU time (/usr/bin/time), and ../shared beside the
# clone.
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
rounds="${2:-5}"
cli="$build/src/cli/kijun-cli"
maker="$build/bench/convert/convert_bench_day"
source="../shared/fixtures/real/crinex/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"

for exe in "$cli" "$maker"; do
  [ -x "$exe" ] || { echo "bench: $exe not found; build it: cmake --build $build --target kijun-cli convert_bench_day" >&2; exit 1; }
done
for tool in gzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (bash scripts/setup-debian.sh)" >&2; exit 1; }
done
[ -f "$source" ] || { echo "bench: $source not found" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-bench-convert.XXXXXX")"
trap 'rm -rf "$work"' EXIT

day="$work/ACOR00ESP_R_20213550000_01D_30S_MO.rnx"
"$maker" "$source" "$day"
gzip -6 "$day"
echo "bench: day of $(zcat "$day.gz" | grep -c '^>') epochs, $(stat -c %s "$day.gz") bytes compressed; $rounds rounds…" >&2

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
: >"$work/gzip.txt"
: >"$work/kijun.txt"
for ((i = 0; i < rounds; i++)); do
  rm -rf "$work/out"; mkdir -p "$work/out"
  /usr/bin/time -f "%e %M" -o "$work/t" gzip -dc "$day.gz" >"$work/out/plain.rnx"
  cat "$work/t" >>"$work/gzip.txt"
  rm -rf "$work/out"; mkdir -p "$work/out"
  /usr/bin/time -f "%e %M" -o "$work/t" "$cli" convert --rinex 2.11 "$day.gz" --out "$work/out" >/dev/null
  cat "$work/t" >>"$work/kijun.txt"
done

g_time=$(awk '{print $1}' "$work/gzip.txt" | median)
k_time=$(awk '{print $1}' "$work/kijun.txt" | median)
g_mem=$(awk '{print $2}' "$work/gzip.txt" | sort -n | tail -1)
k_mem=$(awk '{print $2}' "$work/kijun.txt" | sort -n | tail -1)
echo
echo "convert a day to RINEX 2.11 vs gzip -dc of the same day"
echo "  gzip -dc:        ${g_time} s, peak ${g_mem} KiB"
echo "  kijun convert:   ${k_time} s, peak ${k_mem} KiB"
awk -v k="$k_time" -v g="$g_time" 'BEGIN {printf "  ratio=%.2f (goal <= 1.5)\n", (g > 0 ? k / g : 0)}'
