#!/usr/bin/env bash
# The web GUI under load, on a synthetic project of 1,000 schemas (SIZE):
# GET one schema, GET /api/schemas and GET /api/er, each timed RUNS times
# after one untimed request (median; default 5) with the files unchanged,
# then GET one schema and the list again with one schema file changed
# before every request; the calls that look at a file (stat, lstat, fstat,
# statx and the like, counted with strace) the server makes for one GET of
# one schema and of the list with the files unchanged (STATRUNS requests,
# default 20); then CLIENTS keep-alive clients (default 50)
# sending REQUESTS requests (default 2,000) without a failure; and the
# server's resident memory before, at the peak, and after the burst.
#
#   bench/gui.sh [PLIVEX [BENCH_DIR]]
#
# PLIVEX defaults to build/release/src/plivex (`make build-release`),
# BENCH_DIR to build/bench (`make bench`, for the load driver and the
# client). Nothing is built here.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
bin=$(realpath "${1:-$root/build/release/src/plivex}")
bench=$(realpath "${2:-$root/build/bench}")
driver=$bench/bench/load/plivex_load_driver
client=$bench/bench/gui/plivex_gui_load
size=${SIZE:-1000}
runs=${RUNS:-5}
clients=${CLIENTS:-50}
requests=${REQUESTS:-2000}
statruns=${STATRUNS:-20}

# check_tools
source "$root/bench/project.sh"
check_tools "$bin" "$driver" "$client"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-gui.XXXXXX")
server=""
cleanup() {
  if [[ -n "$server" ]] && kill -0 "$server" 2>/dev/null; then kill -INT "$server"; wait "$server" || true; fi
  rm -rf -- "$work"
}
trap cleanup EXIT

dir=$work/project
"$driver" gen "$dir" "$size" >/dev/null
[[ -f "$dir/plivex.yaml" ]] || printf 'schemasDir: ./schemas\n' >"$dir/plivex.yaml"
printf '.env.plivex\n' >"$dir/.gitignore"

port=$(( (RANDOM % 20000) + 30000 ))
(cd "$dir" && exec "$bin" gui --no-open --port "$port") 2>"$work/stderr" &
server=$!
for _ in $(seq 100); do
  grep -q 'running at' "$work/stderr" 2>/dev/null && break
  sleep 0.1
done
port=$(sed -n 's/.*running at http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/stderr")
[[ -n "$port" ]] || { cat "$work/stderr" >&2; exit 1; }

kib() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$server/status"; }

# The server's calls that look at a file, per request of TARGET, over
# $statruns requests made one after another.
stat_calls() {
  local target=$1 out=$work/strace.txt
  strace -f -qq -c -e trace=%stat,%lstat,%fstat,statx -o "$out" -p "$server" &
  local tracer=$!
  sleep 1
  for _ in $(seq "$statruns"); do curl -s -o /dev/null "http://127.0.0.1:$port$target"; done
  kill -INT "$tracer"
  wait "$tracer" || true
  local total
  total=$(awk '$NF == "total" {print $4}' "$out")
  echo "$target: $(( ${total:-0} / statruns )) stat calls per request ($statruns requests, files unchanged)"
}

echo "plivex: $("$bin" version 2>/dev/null | head -n1)   schemas: $size   load: $(cut -d' ' -f1-3 /proc/loadavg)"
rss_before=$(kib VmRSS)
"$client" latency "$port" '/api/schemas/{first}' "$runs"
"$client" latency "$port" /api/schemas "$runs"
"$client" latency "$port" /api/er "$runs"
first=$(curl -s "http://127.0.0.1:$port/api/schemas" | python3 -c 'import json, sys; print(json.load(sys.stdin)[0]["name"])')
stat_calls "/api/schemas/$first"
stat_calls /api/schemas
touched=$(find "$dir/schemas" -name '*.yaml' | sort | sed -n 1p)
"$client" latency "$port" '/api/schemas/{first}' "$runs" "$touched"
"$client" latency "$port" /api/schemas "$runs" "$touched"
"$client" clients "$port" "$clients" "$requests"
peak=$(kib VmHWM)
sleep 2
rss_after=$(kib VmRSS)
echo "rss_before_kib=$rss_before peak_kib=$peak rss_after_kib=$rss_after"

kill -INT "$server"
status=0
wait "$server" || status=$?
server=""
echo "exit status after SIGINT: $status"
[[ $status -eq 0 ]]
