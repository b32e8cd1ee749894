#!/usr/bin/env bash
# Times `plivex generate --force` on a workspace of 5 projects over 1,000
# schemas in all (five synthetic projects of 200 schemas, each its own
# schema set and migrations directory) against the single-project run of a
# synthetic project of 1,000 schemas, and takes the peak resident memory of
# each.
#
#   bench/workspace.sh [PLIVEX [LOAD_DRIVER]]
#
# PLIVEX defaults to build/release/src/plivex (`make build-release`),
# LOAD_DRIVER to build/bench/bench/load/plivex_load_driver (`make bench`).
# Nothing is built here. PROJECTS (default 5), SCHEMAS (default 1000) and
# RUNS (default 5) change the shape and the number of timed runs; the figure
# is the median wall time of the runs, each a whole process. The load
# average of the machine is printed with the figures.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
bin=$(realpath "${1:-$root/build/release/src/plivex}")
driver=$(realpath "${2:-$root/build/bench/bench/load/plivex_load_driver}")
projects=${PROJECTS:-5}
schemas=${SCHEMAS:-1000}
runs=${RUNS:-5}

# check_tools, synthetic_config, make_valid, median_ms, peak_mib
source "$root/bench/project.sh"
check_tools "$bin" "$driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-workspace.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

first_run() {
  (cd "$1" && "$bin" generate >/dev/null 2>"$work/stderr") || {
    echo "$0: plivex generate failed in $1:" >&2
    cat "$work/stderr" >&2
    exit 1
  }
}

# The single project.
single="$work/single"
"$driver" gen "$single" "$schemas" >/dev/null
[[ -f "$single/plivex.yaml" ]] || synthetic_config >"$single/plivex.yaml"
make_valid "$single"
first_run "$single"

# The workspace: one schema set and one migrations directory per project.
ws="$work/workspace"
mkdir -p "$ws"
per=$((schemas / projects))
{
  echo "lockFilePath: .plivex/lock.json"
  echo "locale:"
  echo "  locales: [en, ja]"
  echo "  defaultLocale: en"
  echo "workspace:"
  echo "  schemas:"
  for ((i = 1; i <= projects; i++)); do
    echo "    s$i:"
    echo "      path: p$i/schemas"
  done
  echo "  projects:"
  for ((i = 1; i <= projects; i++)); do
    echo "    p$i:"
    echo "      schemas: s$i"
    echo "      connections:"
    echo "        default:"
    echo "          driver: mysql"
    echo "          migrations:"
    echo "            - type: laravel"
    echo "              path: database/p$i"
  done
} >"$ws/plivex.yaml"
for ((i = 1; i <= projects; i++)); do
  "$driver" gen "$ws/p$i" "$per" >/dev/null
  rm -f -- "$ws/p$i/plivex.yaml"
  make_valid "$ws/p$i"
done
first_run "$ws"

echo "plivex: $("$bin" version 2>/dev/null | head -n1)   runs per figure: $runs (median)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   cores: $(nproc)"
single_ms=$(cd "$single" && median_ms "$runs" "$bin" generate --force)
ws_ms=$(cd "$ws" && PLIVEX_NO_HINTS=1 median_ms "$runs" "$bin" generate --force)
single_peak=$(cd "$single" && peak_mib "$runs" "$bin" generate --force)
ws_peak=$(cd "$ws" && PLIVEX_NO_HINTS=1 peak_mib "$runs" "$bin" generate --force)
printf '%-34s %12s %10s\n' "" "--force(ms)" "peak(MiB)"
printf '%-34s %12s %10s\n' "single project, $schemas schemas" "$single_ms" "$single_peak"
printf '%-34s %12s %10s\n' "workspace, $projects x $per schemas" "$ws_ms" "$ws_peak"
echo "ratio workspace/single: $(awk -v a="$ws_ms" -v b="$single_ms" 'BEGIN {printf "%.2f", a / b}')"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
