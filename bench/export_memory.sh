#!/usr/bin/env bash
# The memory and open files of `plivex export`, two builds side by side on
# the same synthetic projects (about nine in ten schemas are tables, each
# with its own sheet): the peak resident memory (/usr/bin/time -v, median of
# RUNS runs), the wall time (farm-bench, the two builds in turn, medians and
# the paired ratio), and whether the export succeeds with at most 256 open
# files (ulimit -n 256, hard and soft). Beside them, the peak of AFTER's
# `list` on the same project: the whole project loaded, with little else.
# An export holds the schemas lean (their associations alone) and reads a
# table's schema whole only while its sheet is written, so it can peak
# below that.
#
#   bench/export_memory.sh BEFORE AFTER [LOAD_DRIVER]
#
# BEFORE and AFTER are plivex executables (a Release build of each);
# LOAD_DRIVER defaults to build/bench/bench/load/plivex_load_driver
# (`make bench`). Nothing is built here. SIZES (default "1000 3000 20000")
# and RUNS (default 3) change the project sizes and the number of runs; a
# larger figure than the machine's noise needs a quiet machine: note the
# load (printed) with the figures.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
before=$(realpath "${1:?usage: $0 BEFORE AFTER [LOAD_DRIVER]}")
after=$(realpath "${2:?usage: $0 BEFORE AFTER [LOAD_DRIVER]}")
driver=$(realpath "${3:-$root/build/bench/bench/load/plivex_load_driver}")
sizes=${SIZES:-"1000 3000 20000"}
runs=${RUNS:-3}

# check_tools, median
source "$root/bench/project.sh"
check_tools "$before" "$after" "$driver"
for tool in /usr/bin/time farm-bench; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-export-memory.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
config='schemasDir: ./schemas\nconnections:\n  default:\n    driver: mysql\ndefault: default\n'

# median_peak_mib BIN DIR [COMMAND...]: the median over RUNS runs of the command
# (default: export) of the peak resident memory in MiB.
median_peak_mib() {
  local bin=$1 dir=$2 i
  shift 2
  local -a command=("$@")
  [[ $# -gt 0 ]] || command=(export -o design.xlsx)
  local -a peaks=()
  for ((i = 0; i < runs; i++)); do
    if ! (cd "$dir" && /usr/bin/time -v "$bin" "${command[@]}" >/dev/null 2>"$work/time"); then
      echo "$0: ${command[0]} failed: $bin in $dir" >&2
      cat "$work/time" >&2
      exit 1
    fi
    peaks+=($(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time"))
  done
  printf '%s\n' "${peaks[@]}" | median | awk '{printf "%.0f\n", $1 / 1024}'
}

# under_256 BIN DIR: "ok", or the error the export gave with at most 256
# open files.
under_256() {
  local out
  if out=$(cd "$1" && bash -c 'ulimit -n 256 && exec "$0" export -o limited.xlsx' "$2" 2>&1 >/dev/null); then
    echo ok
  else
    echo "failed: $(tail -n1 <<<"$out")"
  fi
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors   runs per figure: $runs (median)"
echo "before: $before"
echo "after:  $after"
printf '%7s %7s %10s %10s %10s %10s %10s %8s  %s\n' schemas tables "peak_b" "peak_a" "list_a" "wall_b(s)" \
  "wall_a(s)" "a/b" "ulimit -n 256 (before | after)"

for n in $sizes; do
  dir="$work/p$n"
  "$driver" gen "$dir" "$n" >/dev/null
  [[ -f "$dir/plivex.yaml" ]] || printf "$config" >"$dir/plivex.yaml"
  tables=$(grep -L -E '^kind: (enum|partial|extend)' -r "$dir/schemas" --include='*.yaml' | wc -l)

  peak_b=$(median_peak_mib "$before" "$dir")
  peak_a=$(median_peak_mib "$after" "$dir")
  loaded=$(median_peak_mib "$after" "$dir" list)
  farm-bench -n "$runs" --timeout 1800 --vs "sh -c 'cd $dir && exec $before export -o design.xlsx'" -- \
    sh -c "cd $dir && exec $after export -o design.xlsx" >"$work/farm" 2>&1 || true
  wall_a=$(awk '/^A wall s/ {print $4}' "$work/farm")
  wall_b=$(awk '/^B wall s/ {print $4}' "$work/farm")
  ratio=$(awk '/^A\/B wall/ {print $4}' "$work/farm")
  limit="$(under_256 "$dir" "$before") | $(under_256 "$dir" "$after")"

  printf '%7s %7s %6s MiB %6s MiB %6s MiB %10s %10s %8s  %s\n' "$n" "$tables" "$peak_b" "$peak_a" "$loaded" \
    "${wall_b:-?}" "${wall_a:-?}" "${ratio:-?}" "$limit"
  rm -rf -- "$dir"
done
