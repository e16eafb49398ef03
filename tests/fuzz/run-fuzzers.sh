#!/bin/bash
# Builds the fuzz targets with clang and runs each for a bounded time; fails on any finding.
# FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
# Undefined behaviour is a finding too, not a note in the log.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j2 --target fuzz_extract_line fuzz_run fuzz_plain_run
for target in extract_line run plain_run; do
  work="$build/corpus-$target"
  mkdir -p "$work" "$build/findings"
  echo "== fuzz_$target for ${seconds}s"
  status=0
  ASAN_OPTIONS=detect_leaks=1 "$build/bin/fuzz_$target" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    "$work" "$root/tests/fuzz/corpus/${target#plain_}" > "$build/fuzz_$target.log" 2>&1 &
  pid=$!
  wait "$pid" || status=$?
  # A target ended in the middle of an input leaves that input's files: they go with it.
  rm -rf "/dev/shm/qimfuzz-$pid" "/tmp/qimfuzz-$pid"
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|DONE|ERROR|invariant broken|SUMMARY" \
    "$build/fuzz_$target.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$build/fuzz_$target.log"
    echo "fuzz_$target found a fault (status $status); see $build/findings" >&2
    exit 1
  fi
done
