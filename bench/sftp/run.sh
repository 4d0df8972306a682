#!/usr/bin/env bash
# SFTP benchmark: 50 stations, time window 2 (six hourly files and six navigation tars
# each) through Kijun's SourceRun against Debian's sshd on loopback, side by side with
# curl fetching the same addresses in one process (-K config) and gzip -d. Prints the
# medians and the ratios; the goal is Kijun <= 1.1 x curl + gzip.
#
#   sudo bash bench/sftp/run.sh [build-dir] [stations] [rounds]     (defaults: build 50 3)
#
# Needs root (a test account and sshd), openssh-server, curl and gzip, and a build with
# the driver: cmake --build BUILD --target sftp_bench
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
driver="$build/bench/sftp/sftp_bench"
[ -x "$driver" ] || { echo "bench: $driver not found; build it: cmake --build $build --target sftp_bench" >&2; exit 1; }
exec "$driver" --stations "${2:-50}" --rounds "${3:-3}"
