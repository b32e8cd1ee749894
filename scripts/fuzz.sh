#!/usr/bin/env bash
# Runs each fuzz target for a fixed time, one after the other:
#   scripts/fuzz.sh <build dir> <seconds> <target>...
# Each starts from its seed corpus in fuzz/corpus/<target> (never written to)
# and keeps what it learns in <build dir>/corpus/<target>, so later runs go
# on from there. A crash, a leak or a timeout stops the script with the
# input saved under <build dir>/artifacts/ and the fuzzer's log shown.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2
shift 2
mkdir -p "$build/artifacts" "$build/logs"
for target in "$@"; do
  work="$build/corpus/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work"
  echo "== $target: ${seconds}s"
  status=0
  "$build/fuzz/${target}_fuzz" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "$target: fuzzer stopped with status $status; input in $build/artifacts/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added)' "$log" || true
done
