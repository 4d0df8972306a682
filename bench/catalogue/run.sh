#!/usr/bin/env bash
# Catalogue file benchmark: saving and loading Kijyun.dat for 2,000 full rows as the
# program does it, as a ratio to writing and reading the same number of bytes with plain
# file I/O. Files go to a temporary folder (on the same disk as TMPDIR).
#
#   bash bench/catalogue/run.sh [build-dir] [rounds]     (defaults: build 20)
#
# Needs: cmake --build BUILD --target catalogue_file_bench, in an optimised build
# (-DCMAKE_BUILD_TYPE=Release; an unoptimised build doubles the ratio). Figures are
# printed last.
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
rounds="${2:-20}"
driver="$build/bench/catalogue/catalogue_file_bench"

[ -x "$driver" ] || { echo "bench: $driver not found; build it: cmake --build $build --target catalogue_file_bench" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/kijun-bench-catalogue.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "bench: catalogue file, $rounds rounds…" >&2
"$driver" --rounds "$rounds" --folder "$work" >"$work/out.txt"

echo
echo "Kijyun.dat save+load vs plain write+read of the same bytes"
sed 's/^/  /' "$work/out.txt"
