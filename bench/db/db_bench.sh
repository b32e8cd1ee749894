#!/usr/bin/env bash
# One page of 100 rows of a 1,000,000-row table sorted by an indexed column,
# as the database browser reads it (table check, column probe, count, page),
# on SQLite, MariaDB and PostgreSQL. Targets: under 50 ms on SQLite and
# MariaDB, under 100 ms on PostgreSQL.
#
#   bench/db/db_bench.sh [DRIVER]
#
# DRIVER defaults to build/bench/bench/db/plivex_db_bench (`make bench`).
# The servers are the tests' private ones, started here in build/bench/engines
# and stopped again afterwards; the filled tables stay there for the next
# run. ROWS (default 1000000) and RUNS (default 21) change the table size and
# the number of timed reads.
set -euo pipefail

root=$(realpath "$(dirname "$0")/../..")
driver=$(realpath "${1:-$root/build/bench/bench/db/plivex_db_bench}")
rows=${ROWS:-1000000}
runs=${RUNS:-21}

"$root/scripts/test-engines.sh" run "$root/build/bench/engines" -- sh -c "
  for engine in sqlite mysql pgsql; do '$driver' \$engine $rows $runs || exit 1; done"
