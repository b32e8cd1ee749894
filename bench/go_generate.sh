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
#
# Then the everyday run: one String property toggled on a small schema of
# its own ("edit", a `generate` without --force) against `validate` of the
# same project ("validate"), each the median of RUNS, with their ratio
# ("edit/val"; the goal: at most 3) and the files the edit run reports
# written. DATABASE (default sqlite; mysql, postgres) sets the target's
# database. EDIT_ONLY=1 leaves out the --force runs and the floors (a
# floor forks a cat per file, which takes minutes on a loaded machine).
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
after=$(realpath "${1:?usage: go_generate.sh PLIVEX [BEFORE [LOAD_DRIVER]]}")
before=${2:+$(realpath "$2")}
driver=$(realpath "${3:-$root/build/bench/bench/load/plivex_load_driver}")
sizes=${SIZES:-"1000 4000"}
runs=${RUNS:-5}
database=${DATABASE:-sqlite}
edit_only=${EDIT_ONLY:-0}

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
      database: DATABASE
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
  } | sed "s/database: DATABASE/database: $database/" >"$1/plivex.yaml"
  printf '%s\n' 'properties:' '  title:' '    type: String' >"$1/schemas/BenchEdit.yaml"
}

# toggle_edit DIR: the property benchNote of BenchEdit.yaml, added when
# absent and taken away when present.
toggle_edit() {
  local f="$1/schemas/BenchEdit.yaml"
  if grep -q benchNote "$f"; then head -n 3 "$f" >"$f.new"; else printf '%s\n' "$(cat "$f")" '  benchNote:' \
    '    type: String' >"$f.new"; fi
  mv "$f.new" "$f"
}

# edit_figures DIR BIN LABEL: the median edit and validate times of BIN on
# DIR, their ratio and the count the last edit run printed.
edit_figures() {
  local dir=$1 bin=$2 label=$3 i
  : >"$work/e" && : >"$work/v"
  for ((i = 0; i < runs; i++)); do
    toggle_edit "$dir"
    (cd "$dir" && wall_us "$bin" generate) >>"$work/e"
    (cd "$dir" && wall_us "$bin" validate) >>"$work/v"
  done
  toggle_edit "$dir"
  local count
  count=$(cd "$dir" && "$bin" generate 2>/dev/null | sed -n 's/^Go \[api\]: \([0-9]*\) file(s) written.*/\1/p')
  local e v
  e=$(median_us_as_ms <"$work/e")
  v=$(median_us_as_ms <"$work/v")
  printf '%7s %-7s %11s %11s %9.2f %13s\n' "$n" "$label" "$v" "$e" "$(awk -v e="$e" -v v="$v" 'BEGIN {print e / v}')" \
    "$count"
}


echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)   runs: $runs (median, paired)   database: $database"
echo "after:  $after"
[[ -n "$before" ]] && echo "before: $before"
[[ "$edit_only" == 1 ]] || printf '%7s %6s %9s %9s %9s %11s %9s %11s %9s %7s %7s\n' \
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
  if [[ "$edit_only" != 1 ]]; then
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
  fi
  printf '%7s %-7s %11s %11s %9s %13s\n' schemas build "validate" "edit" edit/val "files written"
  [[ -n "$before" ]] && edit_figures "$dir" "$before" before
  edit_figures "$dir" "$after" after
  rm -rf -- "$dir" "$dir.outputs" "$work/copy"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
