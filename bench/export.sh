#!/usr/bin/env bash
# Times `plivex export` on synthetic projects of 100, 1,000 and 5,000
# schemas (about nine in ten are tables, each with its own sheet), against
# the input/output floor: reading every schema file with cat and writing the
# workbook's bytes with cat.
#
#   bench/export.sh [PLIVEX [LOAD_DRIVER]]
#
# PLIVEX defaults to build/release/src/plivex (`make build-release`), LOAD_DRIVER
# to build/bench/bench/load/plivex_load_driver (`make bench`). Nothing is
# built here. SIZES (default "100 1000 5000") and RUNS (default 5) change the
# project sizes and the number of timed runs; the figure is the median wall
# time of the runs, each a whole process from start to exit.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
bin=$(realpath "${1:-$root/build/release/src/plivex}")
driver=$(realpath "${2:-$root/build/bench/bench/load/plivex_load_driver}")
sizes=${SIZES:-"100 1000 5000"}
runs=${RUNS:-5}

source "$root/bench/project.sh"
check_tools "$bin" "$driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-export.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

write_config() {
  cat >"$1/plivex.yaml" <<'YAML'
schemasDir: ./schemas
connections:
  default:
    driver: mysql
default: default
YAML
}

# floor DIR: cat every schema file to /dev/null, the workbook into a copy.
floor() {
  find "$1/schemas" -type f -exec cat {} + >/dev/null
  cat "$1/design.xlsx" >"$1/copy.xlsx"
}
export -f floor

echo "plivex: $("$bin" version 2>/dev/null | head -n1)   runs per figure: $runs (median)"
printf '%7s %7s %8s %9s %11s %9s %6s\n' schemas tables in_KiB xlsx_KiB "export(ms)" "floor(ms)" ratio

for n in $sizes; do
  dir="$work/p$n"
  "$driver" gen "$dir" "$n" >/dev/null
  [[ -f "$dir/plivex.yaml" ]] || write_config "$dir"
  tables=$(grep -L -E '^kind: (enum|partial|extend)' -r "$dir/schemas" --include='*.yaml' | wc -l)
  in_kib=$(find "$dir/schemas" -type f -exec cat {} + | wc -c | awk '{printf "%.0f", $1 / 1024}')

  export_ms=$(cd "$dir" && median_ms "$runs" "$bin" export -o design.xlsx)
  xlsx_kib=$(wc -c <"$dir/design.xlsx" | awk '{printf "%.0f", $1 / 1024}')
  floor_ms=$(median_ms "$runs" bash -c 'floor "$1"' _ "$dir")

  printf '%7s %7s %8s %9s %11s %9s %6.1f\n' "$n" "$tables" "$in_kib" "$xlsx_kib" "$export_ms" "$floor_ms" \
    "$(awk -v a="$export_ms" -v b="$floor_ms" 'BEGIN {print a / b}')"
  rm -rf -- "$dir"
done
