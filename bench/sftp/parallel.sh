#!/usr/bin/env bash
# Parallel SFTP benchmark: 200 stations x 3 days of a daily source and 50 stations x 1 day
# of an hourly source through Kijun's SourceRun with 1, 2 and 4 transfers at once, side by
# side with `curl --parallel --parallel-max N` on the same addresses (and gzip -d); prints
# the ratios and Kijun's peak memory for a quarter of the stations and for all of them.
#
#   sudo bash bench/sftp/parallel.sh [build-dir] [rounds]     (defaults: build 3)
#
# Needs root (a test account and sshd), openssh-server, curl and gzip, and a build with
# the driver: cmake --build BUILD --target sftp_parallel_bench
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
driver="$build/bench/sftp/sftp_parallel_bench"
[ -x "$driver" ] || { echo "bench: $driver not found; build it: cmake --build $build --target sftp_parallel_bench" >&2; exit 1; }
exec "$driver" --rounds "${2:-3}"
