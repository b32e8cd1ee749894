#!/usr/bin/env bash
# Generating the Prisma schema of a synthetic project against the schema
# engine's own `format` of the same text, both timed in-process without
# start-up, alternately in one run (A B A B ...) so that drift of the
# machine's speed hits both alike. Prints each median and the ratio.
#
#   bench/prisma/prisma_bench.sh DRIVER [COUNT] [ROUNDS]
#
# DRIVER is the built plivex_prisma_driver (make bench). COUNT schemas
# (default 1000); ROUNDS rounds (default 5) of 11 timed runs on each side.
# The engine comes from tests/node (scripts/install-deps.sh installs it).
set -euo pipefail
driver=${1:?usage: prisma_bench.sh DRIVER [COUNT] [ROUNDS]}
count=${2:-1000}
rounds=${3:-5}
here=$(cd "$(dirname "$0")" && pwd)
engine="$here/../../tests/node/node_modules/@prisma/prisma-schema-wasm"
[[ -d "$engine" ]] || { echo "$engine is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ours=()
theirs=()
for ((r = 0; r < rounds; r++)); do
  rm -rf "$work/project"
  ours+=($("$driver" "$work/project" "$count" 11 "$work/schema.prisma"))
  theirs+=($(node "$here/format_bench.js" "$engine" "$work/schema.prisma" 11))
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
models=$(grep -c '^model ' "$work/schema.prisma")
echo "schemas: $count ($models model blocks, $(wc -c <"$work/schema.prisma") bytes), $rounds rounds of 11 runs"
echo "generate: median ${m_ours} us"
echo "format:   median ${m_theirs} us"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "ratio generate/format: %.3f\n", a / b }'
