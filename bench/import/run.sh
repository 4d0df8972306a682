#!/usr/bin/env bash
# Catalogue import benchmark: the import proper (decode, line split, table cut into rows
# with their widths, rows written into the catalogue grid) on gsi-sim's station-list page of
# about 1,300 stations, as a ratio to decoding and splitting the same bytes alone; then the
# same on the simulator's 10 MB page, with the driver's peak memory next to the page size.
# No network is involved: the page bytes come from the simulator's library.
#
#   bash bench/import/run.sh [build-dir] [rounds]     (defaults: build 30)
#
# Needs: a build with the benchmark drivers (cmake --build BUILD --target import_bench) and
# GNU time (/usr/bin/time). Figures are printed last. An unoptimised build (no
# CMAKE_BUILD_TYPE) slows the per-character loops far more than the code-page library the
# yardstick spends its time in; configure the build with -DCMAKE_BUILD_TYPE=Release for
# figures that mean something.
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
rounds="${2:-30}"
driver="$build/bench/import/import_bench"

[ -x "$driver" ] || { echo "bench: $driver not found; build it: cmake --build $build --target import_bench" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "bench: /usr/bin/time is missing (bash scripts/setup-debian.sh)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-bench-import.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "bench: normal page, $rounds rounds…" >&2
"$driver" --variant normal --rounds "$rounds" >"$work/normal.txt"
echo "bench: 10 MB page, 3 rounds…" >&2
/usr/bin/time -v -o "$work/time.txt" "$driver" --variant big --rounds 3 >"$work/big.txt"
rss=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
big_bytes=$(sed -n 's/^page: [^,]*, \([0-9]*\) bytes.*/\1/p' "$work/big.txt")

echo
echo "catalogue import proper vs decode-and-split of the same bytes"
sed 's/^/  /' "$work/normal.txt"
echo "the 10 MB page:"
sed 's/^/  /' "$work/big.txt"
awk -v rss="$rss" -v bytes="$big_bytes" 'BEGIN {
  printf "  peak memory of the 10 MB run: %.1f MB (page %.1f MB, ratio %.2f)\n", rss / 1024, bytes / 1048576, rss * 1024 / bytes
}'
