#!/usr/bin/env bash
# Whole-fetch benchmark: `kijun-cli fetch` of an hourly SFTP source (gsi-sftp-4.01, window 0:
# 24 observation files and 24 navigation archives per station) from Debian's sshd on
# loopback, for 50 and 200 stations at 1 and 4 transfers, side by side with
# `curl --parallel --parallel-max N -K` + `gzip -d` of the same files. Kijun, curl and gzip
# are pinned to two cores (taskset; sshd is not). Prints medians of the rounds: wall time,
# CPU time (and the kernel's part of it), Kijun's peak memory, files per second and the
# ratio to curl + gzip.
#
#   bash bench/fetch/run.sh [build-dir] [rounds] [stations,…] [transfers,…] [cores]
#                                 (defaults: build 3 50,200 1,4 0,1)
#
# Needs root (a test account and sshd), openssh-server, curl, gzip, taskset and GNU time
# (/usr/bin/time), and a build with the driver: cmake --build BUILD --target fetch_bench
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
driver="$build/bench/fetch/fetch_bench"
[ -x "$driver" ] || { echo "bench: $driver not found; build it: cmake --build $build --target fetch_bench" >&2; exit 1; }
for tool in curl gzip taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing" >&2; exit 1; }
done
exec "$driver" --rounds "${2:-3}" --stations "${3:-50,200}" --parallel "${4:-1,4}" --cores "${5:-0,1}"
