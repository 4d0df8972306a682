#!/usr/bin/env bash
# Day-folder listing benchmark: about 62,000 names (1300 stations × 24 hours × 2 kinds)
# listed by Kijun from Debian's sshd on loopback, side by side with OpenSSH's sftp client
# listing the same folder. Prints the medians, the ratio and the memory growth; the goal is
# at most 2 s for the listing with flat memory.
#
#   sudo bash bench/listing/run.sh [build-dir] [stations] [rounds]   (defaults: build 1300 3)
#
# Needs root (a test account and sshd), openssh-server and openssh-client, and a build with
# the driver: cmake --build BUILD --target listing_bench
set -euo pipefail

cd "$(dirname "$0")/../.."
build="${1:-build}"
driver="$build/bench/listing/listing_bench"
[ -x "$driver" ] || { echo "bench: $driver not found; build it: cmake --build $build --target listing_bench" >&2; exit 1; }
exec "$driver" --stations "${2:-1300}" --rounds "${3:-3}"
