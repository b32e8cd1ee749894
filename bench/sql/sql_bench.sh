#!/usr/bin/env bash
# What three SQL migration entries add to `plivex generate --force`: a
# synthetic project generated with its Laravel entry alone and with the
# same entry plus three SQL entries (mysql, postgresql, sqlite), timed
# alternately so that drift of the machine's speed hits both alike.
#
#   bench/sql/sql_bench.sh [PLIVEX [LOAD_DRIVER]]
#
# PLIVEX defaults to build/release/plivex (`make build-release`), LOAD_DRIVER
# to build/bench/bench/load/plivex_load_driver (`make bench`). COUNT (default
# 1000) schemas; RUNS (default 5) timed runs of each; the figure is the
# median wall time of whole processes.
set -euo pipefail

root=$(realpath "$(dirname "$0")/../..")
bin=$(realpath "${1:-$root/build/release/plivex}")
driver=$(realpath "${2:-$root/build/bench/bench/load/plivex_load_driver}")
count=${COUNT:-1000}
runs=${RUNS:-5}

# check_tools, make_valid, wall_us, median_us_as_ms
source "$root/bench/project.sh"
check_tools "$bin" "$driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-sql.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

config() {
  cat <<'YAML'
schemasDir: ./schemas
lockFilePath: .plivex/lock.json
connections:
  default:
    driver: mysql
    migrations:
      - type: laravel
        path: database/migrations/plivex
        schemasPath: database/plivex/schemas.json
YAML
  if [[ $1 == sql ]]; then
    cat <<'YAML'
      - type: sql
        path: database/sql/mysql
        dialect: mysql
      - type: sql
        path: database/sql/postgresql
        dialect: postgresql
      - type: sql
        path: database/sql/sqlite
        dialect: sqlite
YAML
  fi
  cat <<'YAML'
default: default
locale:
  locales: [en, ja]
  defaultLocale: en
  fallbackLocale: en
YAML
}

for kind in laravel sql; do
  "$driver" gen "$work/$kind" "$count" >/dev/null
  config "$kind" >"$work/$kind/plivex.yaml"
  make_valid "$work/$kind"
  (cd "$work/$kind" && "$bin" generate >/dev/null)
done

: >"$work/laravel.times" && : >"$work/sql.times"
for ((i = 0; i < runs; i++)); do
  for kind in laravel sql; do
    (cd "$work/$kind" && wall_us "$bin" generate --force) >>"$work/$kind.times"
  done
done
l=$(median_us_as_ms <"$work/laravel.times")
s=$(median_us_as_ms <"$work/sql.times")
echo "schemas: $count, runs: $runs (median of whole processes)"
echo "generate --force, Laravel entry alone:      $l ms"
echo "generate --force, Laravel + three SQL entries: $s ms"
awk -v a="$s" -v b="$l" 'BEGIN { printf "added by the SQL entries: %.1f%%\n", (a / b - 1) * 100 }'
