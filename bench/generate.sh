#!/usr/bin/env bash
# Times `plivex validate`, `plivex diff` and `plivex generate --force` on
# synthetic projects of 100, 1,000 and 5,000 schemas, and takes the peak
# resident memory of each, against the input/output floor: reading
# every schema file with cat, and writing the bytes that generate wrote (the
# migration directory, schemas.json and the lock) with cat into a fresh
# directory.
#
#   bench/generate.sh [PLIVEX [LOAD_DRIVER]]
#
# PLIVEX defaults to build/release/src/plivex (`make build-release`), LOAD_DRIVER
# to build/bench/bench/load/plivex_load_driver (`make bench`). Nothing is
# built here. SIZES (default "100 1000 5000") and RUNS (default 5) change the
# project sizes and the number of timed runs; the figure is the median wall
# time of the runs, each a whole process from start to exit.
#
# Two floors are printed. "floor" writes each output file with its own cat,
# so it also pays one process start per file, as any file-by-file copy
# would; "floor1" writes all output bytes with a single cat into one file,
# the bare I/O. The ratio columns divide generate by each. The peak memory
# (MiB; peak for generate, vpeak and dpeak for validate and diff) is the
# largest of the runs, as /usr/bin/time -f %M reports it.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
bin=$(realpath "${1:-$root/build/release/src/plivex}")
driver=$(realpath "${2:-$root/build/bench/bench/load/plivex_load_driver}")
sizes=${SIZES:-"100 1000 5000"}
runs=${RUNS:-5}

# check_tools, synthetic_config, make_valid, floor, floor1, median_ms, peak_mib
source "$root/bench/project.sh"
check_tools "$bin" "$driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-generate.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# The configuration of every synthetic project, written when the generator
# did not leave one of its own.
write_config() { synthetic_config >"$1/plivex.yaml"; }

# The files generate writes, relative to the project directory.
output_files() {
  (cd "$1" && find database .plivex -type f ! -name .generate.lock | LC_ALL=C sort)
}

echo "plivex: $("$bin" version 2>/dev/null | head -n1)   runs per figure: $runs (median)"
printf '%7s %8s %6s %9s %8s %8s %11s %9s %9s %6s %7s %8s %8s %8s\n' \
  schemas in_KiB files out_KiB validate diff generate floor floor1 ratio ratio1 peak vpeak dpeak
printf '%7s %8s %6s %9s %8s %8s %11s %9s %9s %6s %7s %8s %8s %8s\n' \
  "" "" "" "" "(ms)" "(ms)" "--force(ms)" "(ms)" "(ms)" "" "" "(MiB)" "(MiB)" "(MiB)"

for n in $sizes; do
  dir="$work/p$n"
  "$driver" gen "$dir" "$n" >/dev/null
  [[ -f "$dir/plivex.yaml" ]] || write_config "$dir"
  make_valid "$dir"

  # The first run writes the pivot schemas, the migrations and the lock;
  # --force then regenerates the same output on every timed run.
  (cd "$dir" && "$bin" generate >/dev/null 2>"$work/stderr") || {
    echo "$0: plivex generate failed on $n schemas:" >&2
    cat "$work/stderr" >&2
    exit 1
  }
  output_files "$dir" >"$dir.outputs"
  in_kib=$(find "$dir/schemas" -type f -exec cat {} + | wc -c | awk '{printf "%.0f", $1 / 1024}')
  files=$(wc -l <"$dir.outputs")
  out_kib=$(cd "$dir" && xargs -d '\n' cat <"$dir.outputs" | wc -c | awk '{printf "%.0f", $1 / 1024}')

  validate=$(cd "$dir" && median_ms "$runs" "$bin" validate)
  diff_ms=$(cd "$dir" && median_ms "$runs" "$bin" diff)
  generate=$(cd "$dir" && median_ms "$runs" "$bin" generate --force)
  floor_ms=$(median_ms "$runs" bash -c 'floor "$1" "$2"' _ "$dir" "$work/copy")
  floor1_ms=$(median_ms "$runs" bash -c 'floor1 "$1" "$2"' _ "$dir" "$work/copy")
  peak=$(cd "$dir" && peak_mib "$runs" "$bin" generate --force)
  vpeak=$(cd "$dir" && peak_mib "$runs" "$bin" validate)
  dpeak=$(cd "$dir" && peak_mib "$runs" "$bin" diff)

  printf '%7s %8s %6s %9s %8s %8s %11s %9s %9s %6.1f %7.1f %8s %8s %8s\n' \
    "$n" "$in_kib" "$files" "$out_kib" "$validate" "$diff_ms" "$generate" "$floor_ms" "$floor1_ms" \
    "$(awk -v a="$generate" -v b="$floor_ms" 'BEGIN {print a / b}')" \
    "$(awk -v a="$generate" -v b="$floor1_ms" 'BEGIN {print a / b}')" "$peak" "$vpeak" "$dpeak"
  rm -rf -- "$dir" "$work/copy"
done
