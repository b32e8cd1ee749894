#!/usr/bin/env bash
# The GUI's lock history on a long history of a large project: a synthetic
# project of 2,000 schemas (SIZE) generated VERSIONS times (default 30), one
# schema edited between runs, so that every numbered copy holds the whole
# snapshot. Then the first and the second GET /api/history of the server
# (what a copy's changes are is read once and kept), then GET /api/history
# (the list of versions with their changes)
# and GET /api/history?version=N (one copy in full), each timed RUNS times
# (median; default 3) with the answer's size, and the server's resident
# memory before, at its peak (VmHWM) and after. The list must stay small and
# the peak bounded by about one copy, whatever the number of versions.
#
#   bench/history.sh [PLIVEX [BENCH_DIR]]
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
size=${SIZE:-2000}
versions=${VERSIONS:-30}
runs=${RUNS:-3}

# check_tools, make_valid, synthetic_config
source "$root/bench/project.sh"
check_tools "$bin" "$driver" "$client"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-history.XXXXXX")
server=""
cleanup() {
  if [[ -n "$server" ]] && kill -0 "$server" 2>/dev/null; then kill -INT "$server"; wait "$server" || true; fi
  rm -rf -- "$work"
}
trap cleanup EXIT

dir=$work/project
"$driver" gen "$dir" "$size" >/dev/null
make_valid "$dir"
synthetic_config >"$dir/plivex.yaml"
printf '.env.plivex\n' >"$dir/.gitignore"

# Each run adds one property to the same schema, so each writes one alter
# and one more numbered copy of the whole snapshot.
edited=$dir/schemas/BenchHistory.yaml
printf 'properties:\n  title:\n    type: String\n' >"$edited"
for i in $(seq "$versions"); do
  [[ $i -gt 1 ]] && printf '  note%d:\n    type: String\n    nullable: true\n' "$i" >>"$edited"
  (cd "$dir" && "$bin" generate --migrations-only >/dev/null 2>&1)
done
copies=$(find "$dir/.plivex/versions" -name 'v*.json' | wc -l)
copy_kib=$(du -k "$dir/.plivex/versions/v$versions.json" | cut -f1)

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

echo "plivex: $("$bin" version 2>/dev/null | head -n1)   schemas: $size   versions: $copies" \
  "  one copy: ${copy_kib} KiB   load: $(cut -d' ' -f1-3 /proc/loadavg)"
rss_before=$(kib VmRSS)
for request in first second; do
  seconds=$(curl -s -o /dev/null -w '%{time_total}' "http://127.0.0.1:$port/api/history")
  echo "GET /api/history, the server's $request request: $seconds s"
done
"$client" latency "$port" /api/history "$runs"
"$client" latency "$port" "/api/history?version=$versions" "$runs"
peak=$(kib VmHWM)
sleep 2
rss_after=$(kib VmRSS)
echo "rss_before_kib=$rss_before peak_kib=$peak rss_after_kib=$rss_after"
