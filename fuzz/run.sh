#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build side by side for the given number of seconds, each
# from its seed corpus in fuzz/corpus/<target> (never written to: what the fuzzer finds goes
# into the build's own corpus). Fails when any target finds a crash, a hang (an input that
# takes over 5 s), a leak or a run past 1 GB of memory; the input that shows it is kept in
# <build>/artifacts/, ready to be replayed with `<build>/<target> <file>`.
# Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:?usage: fuzz/run.sh BUILD_DIR SECONDS}")
seconds=${2:-60}
seeds=$(realpath fuzz/corpus)
mkdir -p "$build/artifacts" "$build/logs"

targets=()
for binary in "$build"/fuzz_*; do
  [[ -x $binary ]] && targets+=("$(basename "$binary")")
done
((${#targets[@]} > 0)) || { echo "no fuzz targets in $build" >&2; exit 1; }

# Paths are absolute: a target may change its working directory (the names target does).
declare -A pids
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  mkdir -p "$build/corpus/$name"
  "$build/$target" "$build/corpus/$name" "$seeds/$name" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" > "$build/logs/$name.log" 2>&1 &
  pids[$target]=$!
done

failed=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  if wait "${pids[$target]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" |
           grep -o '[0-9]*$' || echo '?')
    echo "fuzz $name: passed, $runs inputs in ${seconds} s"
  else
    failed=1
    echo "fuzz $name: FAILED (log: $build/logs/$name.log)"
    grep -v '^INFO' "$build/logs/$name.log" |
      grep -E -m 10 'ERROR|SUMMARY|Test unit written|^[A-Za-z][A-Za-z ]*: ' || true
  fi
done
exit "$failed"
