#!/usr/bin/env bash
# The Go target on a synthetic project: generation with formatting in
# memory, and generation with the whole write of the files.
#
#   bench/golang/golang_bench.sh DRIVER [COUNT] [RUNS]
#
# DRIVER is the built plivex_golang_driver (make bench). COUNT schemas
# (default 1000), RUNS timed runs of each (default 5).
set -euo pipefail
driver=${1:?usage: golang_bench.sh DRIVER [COUNT] [RUNS]}
count=${2:-1000}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$driver" "$work/project" "$count" "$runs"
