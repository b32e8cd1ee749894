#!/usr/bin/env bash
# Times the Go formatter against gofmt, both as whole processes over the same
# directory of files, in one run: A B A B ... so that drift of the machine's
# speed hits both alike. Prints each command's median wall time and the
# ratio ours/gofmt.
#
#   bench/gofmt/gofmt_bench.sh DRIVER [COPIES] [RUNS]
#
# DRIVER is the built plivex_gofmt_driver. The corpus is the formatter's
# test corpus (the files gofmt accepts), copied COPIES times (default 40)
# into a temporary directory so that formatting, not process start-up,
# dominates. gofmt formats the files of a directory concurrently; pin the
# script to one processor (taskset -c 0) for a single-core comparison.
set -euo pipefail
driver=${1:?usage: gofmt_bench.sh DRIVER [COPIES] [RUNS]}
copies=${2:-40}
runs=${3:-11}
here=$(cd "$(dirname "$0")" && pwd)
testdata="$here/../../src/generator/golang/format/testdata"
command -v gofmt >/dev/null || { echo "gofmt not found on PATH" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for golden in "$testdata"/golden/*.golden; do
  name=$(basename "$golden" .golden)
  for ((i = 0; i < copies; i++)); do
    cp "$testdata/corpus/$name" "$work/${name%.go}_$i.go"
  done
done
files=$(ls "$work" | wc -l)
bytes=$(cat "$work"/*.go | wc -c)

# Both must agree before their speed means anything.
if ! cmp -s <(gofmt "$work") <("$driver" "$work"); then
  echo "outputs differ: not timing" >&2
  exit 1
fi

now_ns() { date +%s%N; }
ours=()
theirs=()
for ((r = 0; r < runs; r++)); do
  t0=$(now_ns); "$driver" "$work" >/dev/null; t1=$(now_ns)
  gofmt "$work" >/dev/null; t2=$(now_ns)
  ours+=($(( (t1 - t0) / 1000 )))
  theirs+=($(( (t2 - t1) / 1000 )))
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
echo "corpus: $files files, $bytes bytes, $runs runs each"
echo "ours:  median ${m_ours} us"
echo "gofmt: median ${m_theirs} us"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "ratio ours/gofmt: %.2f\n", a / b }'
