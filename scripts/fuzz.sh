#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each of them in turn.
#
#   scripts/fuzz.sh 600              every target for 600 seconds
#   scripts/fuzz.sh --smoke          every target for 20 seconds, two at a time (what CI runs)
#   scripts/fuzz.sh 600 gzip datumview   only these targets
#   scripts/fuzz.sh --seeds          rewrite the seed corpus (fuzz/corpus/) and stop
#   scripts/fuzz.sh --jobs 2 600     two targets at a time
#
# Crash, leak, time-out and out-of-memory inputs land in fuzz/findings/<target>/; the
# script then names them and exits with status 1. Inputs the fuzzers found interesting
# stay in the build folder's corpus/<target>/ for the next run; fuzz/corpus/ keeps only
# the seeds. A finding, once fixed, becomes a regression input in tests/faults/inputs/.
#
# Environment: KIJUN_FUZZ_BUILD_DIR (default build-fuzz), KIJUN_FUZZ_FINDINGS (default
# fuzz/findings), KIJUN_FUZZ_RSS_MB (memory limit of one fuzzer, default 2048).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIJUN_FUZZ_BUILD_DIR:-$root/build-fuzz}
findings=${KIJUN_FUZZ_FINDINGS:-$root/fuzz/findings}
rss_mb=${KIJUN_FUZZ_RSS_MB:-2048}
seconds=600
jobs=
seeds_only=0
smoke=0
targets=()

while (($#)); do
  case "$1" in
    --smoke) seconds=20; smoke=1 ;;
    --seeds) seeds_only=1 ;;
    --jobs) jobs=$2; shift ;;
    --help|-h) sed -n '2,18p' "$0"; exit 0 ;;
    [0-9]*) seconds=$1 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

# The smoke run is the suite's: two fuzzers keep both cores busy, at a low priority beside
# the other tests of a parallel ctest run. Its build is the longest step of that run, so it
# keeps the normal priority there; elsewhere the build, too, yields to the machine's work.
[[ -n "$jobs" ]] || { ((smoke)) && jobs=2 || jobs=1; }
build_nice=(nice -n 15)
((smoke)) && build_nice=()

cxx=${CXX_FUZZ:-$(command -v clang++ || true)}
if [[ -z "$cxx" ]]; then
  echo "fuzz.sh: clang++ not found (scripts/setup-debian.sh installs it)" >&2
  exit 2
fi

export CCACHE_BASEDIR=$root
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# Configure once; later runs only build what changed.
mkdir -p "$build"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  "${build_nice[@]}" cmake -S "$root" -B "$build" "${generator[@]}" "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$cxx" -DKIJUN_FUZZ=ON >"$build/configure.log" 2>&1 \
    || { cat "$build/configure.log" >&2; rm -f "$build/CMakeCache.txt"; echo "fuzz.sh: configure failed" >&2; exit 2; }
fi
available=$(sed -n 's/^KIJUN_FUZZ_AVAILABLE_TARGETS:INTERNAL=//p' "$build/CMakeCache.txt")
IFS=';' read -r -a available <<<"$available"
((${#targets[@]})) || targets=("${available[@]}")

build_targets=()
((seeds_only)) && build_targets=(fuzz_seeds)
((seeds_only)) || for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
echo "== building ${build_targets[*]} in $build"
if ! "${build_nice[@]}" cmake --build "$build" --target "${build_targets[@]}" >"$build/build.log" 2>&1; then
  tail -n 60 "$build/build.log" >&2
  echo "fuzz.sh: build failed (full log: $build/build.log)" >&2
  exit 2
fi

if ((seeds_only)); then
  "$build/fuzz/fuzz_seeds" "$root/fuzz/corpus" && echo "== seeds written to fuzz/corpus/"
  exit $?
fi

# Longest input per target: large enough for the formats' interesting shapes, small
# enough to keep the runs quick.
max_len() {
  case "$1" in
    commatext) echo 4096 ;;
    settingsfile|cataloguefile) echo 16384 ;;
    *) echo 65536 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Plain C locale: what the program reads must not depend on the machine's settings.
export LC_ALL=C.UTF-8

mkdir -p "$build/logs"
run_one() {
  local t=$1 exe="$build/fuzz/fuzz_$1" work="$build/corpus/$1" out="$findings/$1"
  mkdir -p "$work" "$out"
  local dict=()
  [[ -f "$root/fuzz/dict/$t.dict" ]] && dict=(-dict="$root/fuzz/dict/$t.dict")
  local before
  before=$(ls "$out")
  nice -n 15 "$exe" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=30 \
    -rss_limit_mb="$rss_mb" -print_final_stats=1 -artifact_prefix="$out/" "${dict[@]}" \
    "$work" "$root/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
  local status=$?
  local new
  new=$(comm -13 <(printf '%s\n' "$before" | sort) <(ls "$out" | sort) | grep -E '^(crash|leak|timeout|oom)-')
  local execs
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -n 1)
  if ((status != 0)) || [[ -n "$new" ]]; then
    echo "FINDING $t (exit $status, ${execs:-?} runs): see $build/logs/$t.log"
    [[ -n "$new" ]] && printf '  %s\n' $new | sed "s|^  |  $out/|"
    return 1
  fi
  echo "ok      $t: ${execs:-?} runs in ${seconds}s, corpus $(find "$work" -type f | wc -l) inputs"
  return 0
}

echo "== running ${#targets[@]} targets, ${seconds}s each, $jobs at a time"
failed=0
pids=()
names=()
for t in "${targets[@]}"; do
  if [[ ! -x "$build/fuzz/fuzz_$t" ]]; then
    echo "FINDING $t: no such fuzz target"
    failed=1
    continue
  fi
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done

if ((failed)); then
  echo "== findings: inputs in $findings/<target>/, logs in $build/logs/"
  exit 1
fi
echo "== no findings"
