#!/usr/bin/env bash
# Checks the release executable of `make dist` as a user gets it: it needs no
# shared library but glibc's, and copied alone into an empty directory and run
# with an empty environment it prints its version, creates a project and
# generates it, answers an MCP client and serves the web application, whose
# database browser runs a query on SQLite, and on PostgreSQL and MariaDB when
# the test servers' variables are set (see tests/README.md): the client
# libraries linked in are the ones that reach them.
#
# Usage: tests/dist/check.sh [--skip-missing] <executable>
# --skip-missing: exit 77 (a skipped test) when the executable was not built.
set -euo pipefail

skip_missing=false
if [ "${1:-}" = --skip-missing ]; then
  skip_missing=true
  shift
fi
exe=${1:?usage: $0 [--skip-missing] <executable>}
if [ ! -x "$exe" ]; then
  if $skip_missing; then
    echo "skipped: $exe is not built (make dist builds it)"
    exit 77
  fi
  echo "FAIL: $exe is not built" >&2
  exit 1
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# glibc stays a shared library (its name service and locale loading need it
# to be); everything else is linked in.
allowed='^(linux-vdso\.so\.1|libc\.so\.6|libm\.so\.6|/lib64/ld-linux-x86-64\.so\.2)$'
extra=$(ldd "$exe" | awk '{print $1}' | grep -vE "$allowed" || true)
if [ -n "$extra" ]; then
  fail "the executable needs shared libraries beyond glibc's: $(echo "$extra" | tr '\n' ' ')"
fi
echo "size: $(stat -c %s "$exe") bytes"

work=$(mktemp -d)
gui_pid=
cleanup() {
  if [ -n "$gui_pid" ]; then kill "$gui_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$exe" "$work/plivex"
cd "$work"

# Runs the copy with nothing from the caller's environment.
run() { env -i ./plivex "$@"; }

if ! out=$(run version 2>&1) || [[ $out != "plivex v"* ]]; then
  fail "version: $out"
fi

if ! out=$(run init 2>&1 </dev/null); then
  fail "init: $out"
elif ! out=$(run generate 2>&1 </dev/null); then
  fail "generate: $out"
else
  [ -f database/plivex/schemas.json ] || fail "generate wrote no schemas.json: $out"
  compgen -G 'database/migrations/plivex/*.php' >/dev/null || fail "generate wrote no migration: $out"
fi

initialize='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"check","version":"1"}}}'
if ! out=$(echo "$initialize" | run mcp 2>&1) || [[ $out != *'"id":1'* || $out != *'"protocolVersion"'* ]]; then
  fail "mcp initialize: $out"
fi

# The connections the database browser tries; the servers' facts go through
# the project's credentials file, as a user's do.
connections=(lite)
echo "DB_LITE_HOST=$work/lite.sqlite" >.env.plivex
if [ -n "${PLIVEX_TEST_PGSQL_HOST:-}" ]; then
  connections+=(pg)
  printf 'DB_PG_HOST=%s\nDB_PG_PORT=%s\nDB_PG_USER=%s\nDB_PG_NAME=postgres\n' \
    "$PLIVEX_TEST_PGSQL_HOST" "$PLIVEX_TEST_PGSQL_PORT" "$PLIVEX_TEST_PGSQL_USER" >>.env.plivex
fi
if [ -n "${PLIVEX_TEST_MYSQL_SOCKET:-}" ]; then
  connections+=(my)
  printf 'DB_MY_HOST=%s\nDB_MY_USER=%s\n' "$PLIVEX_TEST_MYSQL_SOCKET" "$PLIVEX_TEST_MYSQL_USER" >>.env.plivex
fi
chmod 600 .env.plivex
if [ -f plivex.yaml ]; then
  sed -i 's/^connections:$/connections:\n  lite:\n    driver: sqlite\n  pg:\n    driver: pgsql\n  my:\n    driver: mysql/' plivex.yaml
fi

# <method> <path> [<JSON body>] to the server on $port; prints the whole
# response.
request() {
  local fd body=${3:-}
  exec {fd}<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s %s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n' "$1" "$2" "$port" >&"$fd"
  if [ -n "$body" ]; then
    printf 'Content-Type: application/json\r\nContent-Length: %s\r\n' "${#body}" >&"$fd"
  fi
  printf '\r\n%s' "$body" >&"$fd"
  timeout 10 cat <&"$fd"
  exec {fd}>&-
}

# The server moves to the next free port when the asked one is busy, and says
# where it listens.
env -i ./plivex gui --no-open --port $((20000 + RANDOM % 30000)) >gui.out 2>gui.err &
gui_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's|.*running at http://127\.0\.0\.1:\([0-9]*\).*|\1|p' gui.err)
  [ -n "$port" ] && break
  kill -0 "$gui_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  fail "gui did not start: $(cat gui.err)"
else
  page=$(request GET / || true)
  if [[ $page != "HTTP/1.1 200"* ]] || ! grep -qi '<html' <<<"$page"; then
    fail "gui: GET / did not answer the page: $(head -c 500 <<<"$page")"
  fi
  # Every script and style sheet the page loads from the server is there too.
  for path in $(grep -oE '(src|href)="\.?/[^"]*"' <<<"$page" | sed -E 's/^[a-z]+="\.?//; s/"$//' | sort -u); do
    status=$(request GET "$path" | head -n 1 || true)
    [[ $status == "HTTP/1.1 200"* ]] || fail "gui: GET $path: $status"
  done
  for name in "${connections[@]}"; do
    answer=$(request POST "/api/db/connections/$name/connect" '{}' || true)
    [[ $answer == *'"connected":true'* ]] || fail "gui: connecting to $name: $(tail -n 1 <<<"$answer")"
    answer=$(request POST "/api/db/$name/query" '{"sql":"SELECT 6 * 7 AS answer"}' || true)
    [[ $answer == *'"rows":[{"answer":42}]'* ]] || fail "gui: a query on $name: $(tail -n 1 <<<"$answer")"
  done
fi
kill -INT "$gui_pid" 2>/dev/null || true
wait "$gui_pid" 2>/dev/null || true
gui_pid=

if [ "$failures" -gt 0 ]; then
  exit 1
fi
echo "the release executable runs on its own (databases reached: ${connections[*]})"
