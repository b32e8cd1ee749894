#!/usr/bin/env bash
# Private MariaDB and PostgreSQL servers for the tests: one of each per build
# tree, reached only through Unix sockets in DIR (no TCP port is opened), with
# their data directories kept in DIR between runs.
#
#   scripts/test-engines.sh start DIR     start both (does nothing for one already running)
#   scripts/test-engines.sh stop DIR      stop both, by the PIDs they recorded
#   scripts/test-engines.sh env DIR       print the connection facts as export lines
#   scripts/test-engines.sh run DIR -- COMMAND...
#                                         start, run COMMAND with the connection facts in
#                                         its environment, then stop what this call started,
#                                         also when COMMAND fails or is interrupted
#
# Connection facts (what `env` prints and `run` exports; DIR/env.sh holds them too):
#   PLIVEX_TEST_MYSQL_SOCKET  MariaDB socket; user PLIVEX_TEST_MYSQL_USER, no password
#   PLIVEX_TEST_MYSQL_USER    "root"
#   PLIVEX_TEST_PGSQL_HOST    PostgreSQL socket directory (give it as the host)
#   PLIVEX_TEST_PGSQL_PORT    5432 (only names the socket file .s.PGSQL.5432)
#   PLIVEX_TEST_PGSQL_USER    superuser, no password ("postgres" when run as root)
# Each user is an administrator: a test creates a database of its own with a
# unique name and drops it when done, so tests may run in parallel.
#
# As root, PostgreSQL runs as the user postgres (it refuses root) and MariaDB
# as root. A socket path must stay under the 107 bytes Unix allows, so keep
# DIR short.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop|env DIR | run DIR -- COMMAND..." >&2
  exit 2
}

[[ $# -ge 2 ]] || usage
action=$1
mkdir -p "$2"
dir=$(realpath "$2")
shift 2

pg_bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
my_data=$dir/mariadb
my_sock=$dir/mariadb.sock
my_pid=$dir/mariadb.pid
pg_data=$dir/pgsql
pg_sock=$dir/pgsql-socket
pg_port=5432

if [[ $(id -u) -eq 0 ]]; then
  pg_user=postgres
  as_pg() { runuser -u postgres -- "$@"; }
  my_user=root
else
  pg_user=$(id -un)
  as_pg() { "$@"; }
  my_user=$(id -un)
fi

alive() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null; }
mariadb_pid() { [[ -f $my_pid ]] && head -n 1 "$my_pid" || true; }
pgsql_pid() { [[ -f $pg_data/postmaster.pid ]] && head -n 1 "$pg_data/postmaster.pid" || true; }

start_mariadb() {
  if alive "$(mariadb_pid)" && [[ -S $my_sock ]]; then
    return 1
  fi
  rm -f "$my_pid" "$my_sock"
  if [[ ! -d $my_data/mysql ]]; then
    rm -rf -- "$my_data"
    mariadb-install-db --user="$my_user" --datadir="$my_data" --auth-root-authentication-method=normal \
      --skip-test-db >"$dir/mariadb-install.log" 2>&1 ||
      { cat "$dir/mariadb-install.log" >&2; echo "$0: mariadb-install-db failed" >&2; exit 1; }
  fi
  # Durability is of no use to throw-away test databases; these settings make
  # DDL several times faster. The server's time zone is not UTC, so that
  # whatever relies on a session's own zone being UTC shows it.
  mariadbd --no-defaults --user="$my_user" --datadir="$my_data" --socket="$my_sock" --pid-file="$my_pid" \
    --skip-networking --log-error="$dir/mariadb.log" --innodb-buffer-pool-size=64M --default-time-zone=+05:00 \
    --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --innodb-file-per-table=0 \
    --performance-schema=OFF --skip-log-bin --character-set-server=utf8mb4 \
    --collation-server=utf8mb4_unicode_ci </dev/null >/dev/null 2>&1 &
  local i
  for i in $(seq 1 300); do
    if [[ -S $my_sock ]] && mariadb-admin --no-defaults --socket="$my_sock" -uroot ping >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  tail -n 20 "$dir/mariadb.log" >&2 || true
  echo "$0: MariaDB did not start (log: $dir/mariadb.log)" >&2
  exit 1
}

start_pgsql() {
  if alive "$(pgsql_pid)" && [[ -S $pg_sock/.s.PGSQL.$pg_port ]]; then
    return 1
  fi
  mkdir -p "$pg_sock"
  if [[ ! -f $pg_data/PG_VERSION ]]; then
    rm -rf -- "$pg_data"
    mkdir -p "$pg_data"
    [[ $(id -u) -ne 0 ]] || chown postgres: "$pg_data"
    as_pg "$pg_bin/initdb" -D "$pg_data" --auth=trust --encoding=UTF8 --locale=C.UTF-8 \
      -U "$pg_user" >"$dir/pgsql-initdb.log" 2>&1 ||
      { cat "$dir/pgsql-initdb.log" >&2; echo "$0: initdb failed" >&2; exit 1; }
  fi
  [[ $(id -u) -ne 0 ]] || chown postgres: "$pg_sock" "$pg_data"
  touch "$dir/pgsql.log"
  [[ $(id -u) -ne 0 ]] || chown postgres: "$dir/pgsql.log"
  as_pg "$pg_bin/pg_ctl" -D "$pg_data" -l "$dir/pgsql.log" -w -t 60 \
    -o "-k $pg_sock -p $pg_port -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 -c max_prepared_transactions=10" \
    start >/dev/null ||
    { tail -n 20 "$dir/pgsql.log" >&2; echo "$0: PostgreSQL did not start (log: $dir/pgsql.log)" >&2; exit 1; }
}

# Sends the signal to the PID and waits up to 60 s for the process to end.
stop_pid() {
  local pid=$1 signal=$2 i
  alive "$pid" || return 0
  kill "-$signal" "$pid" 2>/dev/null || true
  for i in $(seq 1 600); do
    alive "$pid" || return 0
    sleep 0.1
  done
  echo "$0: process $pid did not stop; killing it" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

stop_mariadb() { stop_pid "$(mariadb_pid)" TERM; rm -f "$my_pid"; }
# SIGINT is PostgreSQL's fast shutdown: sessions are ended, not waited for.
stop_pgsql() { stop_pid "$(pgsql_pid)" INT; }

print_env() {
  cat <<EOF
export PLIVEX_TEST_MYSQL_SOCKET='$my_sock'
export PLIVEX_TEST_MYSQL_USER='root'
export PLIVEX_TEST_PGSQL_HOST='$pg_sock'
export PLIVEX_TEST_PGSQL_PORT='$pg_port'
export PLIVEX_TEST_PGSQL_USER='$pg_user'
EOF
}

started=()
start_all() {
  if start_mariadb; then started+=(mariadb); fi
  if start_pgsql; then started+=(pgsql); fi
  print_env >"$dir/env.sh"
}

case $action in
  start)
    start_all
    ;;
  stop)
    stop_mariadb
    stop_pgsql
    ;;
  env)
    print_env
    ;;
  run)
    [[ ${1:-} == -- ]] || usage
    shift
    [[ $# -gt 0 ]] || usage
    cleanup() {
      local name
      for name in "${started[@]}"; do "stop_$name"; done
    }
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    start_all
    # shellcheck source=/dev/null
    source "$dir/env.sh"
    status=0
    "$@" || status=$?
    exit "$status"
    ;;
  *)
    usage
    ;;
esac
