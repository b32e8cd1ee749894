#!/usr/bin/env bash
# Times `plivex generate --force` on synthetic projects with one Go target
# holding every block (domain, enums, sqlc, repositories, numbered SQLite
# migrations), against the file-system floor of what the run writes: every
# output file written with its own cat into a fresh directory ("floor"),
# and all its bytes with one cat ("floor1"). With a second binary the two
# are run in turn, paired run by run in one sitting, so that a change of
# load hits both.
#
#   bench/go_generate.sh PLIVEX [BEFORE [LOAD_DRIVER]]
#
# LOAD_DRIVER defaults to build/bench/bench/load/plivex_load_driver (`make
# bench`). SIZES (default "1000 4000") and RUNS (default 5) set the project
# sizes and the number of paired runs; each figure is the median wall time.
# The per-schema column divides generate by the number of schemas, so that
# a linear run shows the same figure at every size. The load average is
# printed before and after.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
after=$(realpath "${1:?usage: go_generate.sh PLIVEX [BEFORE [LOAD_DRIVER]]}")
before=${2:+$(realpath "$2")}
driver=$(realpath "${3:-$root/build/bench/bench/load/plivex_load_driver}")
sizes=${SIZES:-"1000 4000"}
runs=${RUNS:-5}

# check_tools, synthetic_config, make_valid, floor, floor1, wall_us, median_us_as_ms
source "$root/bench/project.sh"
check_tools "$after" ${before:+"$before"} "$driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-go.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# The synthetic project's configuration with the Go target.
write_config() {
  {
    synthetic_config
    cat <<'YAML'
codegen:
  go:
    - name: api
      enable: true
      rootPath: api
      modulePath: bench/app
      database: sqlite
      domain:
        outputPath: internal/domain
      enums:
        outputPath: internal/enums
      sqlc:
        outputPath: internal/store
      repo:
        outputPath: internal/repo
      migrations:
        outputPath: migrations
      bun:
        enable: true
YAML
  } >"$1/plivex.yaml"
}


echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $runs (median, paired)"
echo "after:  $after"
[[ -n "$before" ]] && echo "before: $before"
printf '%7s %6s %9s %9s %9s %11s %9s %11s %9s %7s %7s\n' \
  schemas files out_KiB floor floor1 before before/sch after after/sch b/floor a/floor
for n in $sizes; do
  dir="$work/p$n"
  "$driver" gen "$dir" "$n" >/dev/null
  write_config "$dir"
  make_valid "$dir"
  (cd "$dir" && "$after" generate >/dev/null 2>"$work/stderr") || {
    echo "$0: plivex generate failed on $n schemas:" >&2
    cat "$work/stderr" >&2
    exit 1
  }
  (cd "$dir" && find api database .plivex -type f ! -name .generate.lock | LC_ALL=C sort) >"$dir.outputs"
  files=$(wc -l <"$dir.outputs")
  out_kib=$(cd "$dir" && xargs -d '\n' cat <"$dir.outputs" | wc -c | awk '{printf "%.0f", $1 / 1024}')
  : >"$work/a" && : >"$work/b" && : >"$work/f" && : >"$work/f1"
  for ((i = 0; i < runs; i++)); do
    [[ -n "$before" ]] && (cd "$dir" && wall_us "$before" generate --force) >>"$work/b"
    (cd "$dir" && wall_us "$after" generate --force) >>"$work/a"
    wall_us bash -c 'floor "$1" "$2"' _ "$dir" "$work/copy" >>"$work/f"
    wall_us bash -c 'floor1 "$1" "$2"' _ "$dir" "$work/copy" >>"$work/f1"
  done
  a=$(median_us_as_ms <"$work/a")
  f=$(median_us_as_ms <"$work/f")
  f1=$(median_us_as_ms <"$work/f1")
  b=$([[ -n "$before" ]] && median_us_as_ms <"$work/b" || echo 0)
  printf '%7s %6s %9s %9s %9s %11s %9.3f %11s %9.3f %7.2f %7.2f\n' "$n" "$files" "$out_kib" "$f" "$f1" \
    "$b" "$(awk -v t="$b" -v n="$n" 'BEGIN {print t / n}')" "$a" "$(awk -v t="$a" -v n="$n" 'BEGIN {print t / n}')" \
    "$(awk -v t="$b" -v f="$f" 'BEGIN {print t / f}')" "$(awk -v t="$a" -v f="$f" 'BEGIN {print t / f}')"
  rm -rf -- "$dir" "$dir.outputs" "$work/copy"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
