#!/usr/bin/env bash
# `plivex mcp` on a synthetic project of 1,000 schemas (after one generate):
# - the time from start to the initialize answer (median of RUNS starts);
# - 1,000 sequential plivex_get_schema calls through the stdio transport,
#   each timed from the request written to the answer read: p50 and p99;
# - LISTS sequential plivex_list_schemas calls for the full list and
#   VALIDATES sequential plivex_validate calls of a schema that points at a
#   project schema, timed the same way: p50 and max;
# - resident memory after initialize, at the peak of a burst (the 1,000 get
#   calls, then BURST plivex_validate calls sent at once), and a few seconds
#   after the burst;
# - the calls that look at a file (stat, lstat, fstat, statx and the like,
#   counted with strace) the server makes for one plivex_get_schema and one
#   plivex_list_schemas call (STATRUNS calls each, default 20);
# - the time from SIGTERM to the exit of an idle server (median of RUNS);
# - the peak resident memory on hostile input: a 50 MB line, 100,000-deep
#   nesting, a 16 MiB line of small values, invalid UTF-8 and an unterminated
#   last line, and that the server answered each and exited with status 0.
#
#   bench/mcp.sh [PLIVEX [LOAD_DRIVER]]
#
# PLIVEX defaults to build/release/src/plivex (`make build-release`), LOAD_DRIVER
# to build/bench/bench/load/plivex_load_driver (`make bench`). Nothing is
# built here. SCHEMAS (default 1000), CALLS (default 1000), RUNS (default 10),
# BURST (default 200), LISTS (default 20) and VALIDATES (default 100) change
# the figures.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
bin=$(realpath "${1:-$root/build/release/src/plivex}")
driver=$(realpath "${2:-$root/build/bench/bench/load/plivex_load_driver}")
schemas=${SCHEMAS:-1000}
calls=${CALLS:-1000}
runs=${RUNS:-10}
burst=${BURST:-200}
lists=${LISTS:-20}
validates=${VALIDATES:-100}
statruns=${STATRUNS:-20}

# check_tools
source "$root/bench/project.sh"
check_tools "$bin" "$driver"

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-mcp.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

dir="$work/p$schemas"
"$driver" gen "$dir" "$schemas" >/dev/null
cat >"$dir/plivex.yaml" <<'YAML'
schemasDir: ./schemas
lockFilePath: .plivex/lock.json
connections:
  default:
    driver: mysql
    migrations:
      - type: laravel
        path: database/migrations/plivex
        schemasPath: database/plivex/schemas.json
default: default
compoundTypes: [japan]
YAML
# The synthetic policies name actions and properties that validation
# rejects; generate refuses such a project.
find "$dir/schemas" -name '*.yaml' -exec sed -i \
  -e 's/permit: \[read\]/permit: [view]/' \
  -e 's/permit: \[update, delete\]/permit: [edit, delete]/' \
  -e 's/when: owner_id = \$user\.id/when: id = $user.id/' \
  -e "s/when: 'status = \"archived\"'/when: \$user.role = \"guest\"/" {} +
(cd "$dir" && "$bin" generate >/dev/null 2>&1)

echo "plivex: $("$bin" version 2>/dev/null | head -n1)   schemas: $schemas   load: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$bin" "$dir" "$calls" "$runs" "$burst" "$lists" "$validates" "$statruns" <<'PY'
import json, os, signal, statistics, subprocess, sys, time

binary, project = sys.argv[1], sys.argv[2]
calls, runs, burst, lists, validates, statruns = (int(arg) for arg in sys.argv[3:9])

# Buffered pipes: an unbuffered reader takes a line byte by byte, a system
# call each, which would time the client's reading of a long answer rather
# than the server.
def start():
    return subprocess.Popen([binary, "mcp"], cwd=project, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)

def send(proc, message):
    proc.stdin.write((json.dumps(message) + "\n").encode())
    proc.stdin.flush()

def answer(proc):
    line = proc.stdout.readline()
    if not line:
        sys.exit("the server ended early")
    return json.loads(line)

def initialize(proc):
    send(proc, {"jsonrpc": "2.0", "id": 0, "method": "initialize",
                "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                           "clientInfo": {"name": "bench", "version": "1"}}})
    answer(proc)
    send(proc, {"jsonrpc": "2.0", "method": "notifications/initialized"})

def rss_kib(proc, field):
    with open(f"/proc/{proc.pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0

def mib(kib):
    return f"{kib / 1024:.1f}"

starts = []
for _ in range(runs):
    began = time.perf_counter()
    proc = start()
    initialize(proc)
    starts.append((time.perf_counter() - began) * 1000)
    proc.stdin.close()
    proc.wait()
print(f"start to initialize answer: median {statistics.median(starts):.1f} ms, max {max(starts):.1f} ms ({runs} starts)")

proc = start()
initialize(proc)
time.sleep(0.5)
before = rss_kib(proc, "VmRSS")
send(proc, {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
            "params": {"name": "plivex_list_schemas", "arguments": {}}})
names = [line.split(" | ")[0][2:] for line in answer(proc)["result"]["content"][0]["text"].splitlines()
         if line.startswith("| ") and not line.startswith("| Name")]
latencies = []
for i in range(calls):
    name = names[i % len(names)]
    began = time.perf_counter()
    send(proc, {"jsonrpc": "2.0", "id": 100 + i, "method": "tools/call",
                "params": {"name": "plivex_get_schema", "arguments": {"name": name}}})
    reply = answer(proc)
    latencies.append((time.perf_counter() - began) * 1000)
    if reply.get("id") != 100 + i or reply["result"].get("isError"):
        sys.exit(f"bad answer for {name}: {reply}")
latencies.sort()
p = lambda q: latencies[min(len(latencies) - 1, int(q * len(latencies)))]
print(f"plivex_get_schema x{calls}: p50 {p(0.50):.3f} ms, p99 {p(0.99):.3f} ms, max {latencies[-1]:.3f} ms")

def timed_calls(count, name, arguments, first_id):
    times = []
    for i in range(count):
        began = time.perf_counter()
        send(proc, {"jsonrpc": "2.0", "id": first_id + i, "method": "tools/call",
                    "params": {"name": name, "arguments": arguments}})
        reply = answer(proc)
        times.append((time.perf_counter() - began) * 1000)
        if reply.get("id") != first_id + i or reply["result"].get("isError"):
            sys.exit(f"bad answer from {name}: {reply}")
    times.sort()
    print(f"{name} x{count}: p50 {statistics.median(times):.3f} ms, max {times[-1]:.3f} ms")
    return reply

def stat_calls(name, arguments, first_id):
    out = os.path.join(os.path.dirname(project), "strace.txt")
    tracer = subprocess.Popen(["strace", "-f", "-qq", "-c", "-e", "trace=%stat,%lstat,%fstat,statx", "-o", out,
                               "-p", str(proc.pid)], stderr=subprocess.DEVNULL)
    time.sleep(1)
    for i in range(statruns):
        send(proc, {"jsonrpc": "2.0", "id": first_id + i, "method": "tools/call",
                    "params": {"name": name, "arguments": arguments}})
        answer(proc)
    tracer.send_signal(signal.SIGINT)
    tracer.wait()
    total = 0
    with open(out) as summary:
        for line in summary:
            fields = line.split()
            if fields and fields[-1] == "total":
                total = int(fields[3])
    print(f"{name}: {total // statruns} stat calls per call ({statruns} calls)")

stat_calls("plivex_get_schema", {"name": names[0]}, 3_000)
stat_calls("plivex_list_schemas", {}, 4_000)
timed_calls(lists, "plivex_list_schemas", {}, 5_000)
submitted = "properties:\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: " + names[0] + "\n"
verdict = timed_calls(validates, "plivex_validate", {"yaml": submitted, "schemaName": "Submitted"}, 7_000)
if not verdict["result"]["content"][0]["text"].startswith("Schema 'Submitted' is valid."):
    sys.exit(f"the submitted schema was not found valid: {verdict}")
for i in range(burst):
    send(proc, {"jsonrpc": "2.0", "id": 10_000 + i, "method": "tools/call",
                "params": {"name": "plivex_validate", "arguments": {"yaml": submitted, "schemaName": f"B{i}"}}})
for _ in range(burst):
    answer(proc)
peak = rss_kib(proc, "VmHWM")
time.sleep(3)
after = rss_kib(proc, "VmRSS")
print(f"resident memory: before {mib(before)} MiB, peak {mib(peak)} MiB, 3 s after the burst {mib(after)} MiB "
      f"({calls} get calls, then {burst} validate calls at once)")
proc.stdin.close()
proc.wait()

stops = []
for _ in range(runs):
    proc = start()
    initialize(proc)
    began = time.perf_counter()
    proc.terminate()
    status = proc.wait()
    stops.append((time.perf_counter() - began) * 1000)
    if status != 0:
        sys.exit(f"SIGTERM ended the server with status {status}")
print(f"SIGTERM to exit: median {statistics.median(stops):.1f} ms, max {max(stops):.1f} ms, status 0")

# Hostile input, in a directory without a project.
hostile = (b"x" * (50 << 20) + b"\n" + b"[" * 100_000 + b"]" * 100_000 + b"\n" +
           b"[" + b"0," * ((16 << 20) // 2 - 2) + b"0]\n" +
           b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"a":"\xc3\x28"}}\n' +
           b'{"jsonrpc":"2.0","id":2,"method":"ping"}')
empty = os.path.join(os.path.dirname(project), "empty")
os.makedirs(empty, exist_ok=True)
timed = subprocess.run(["/usr/bin/time", "-f", "%M", binary, "mcp"], cwd=empty, input=hostile,
                       capture_output=True, timeout=120)
answers = [json.loads(line) for line in timed.stdout.splitlines()]
codes = [a.get("error", {}).get("code", "ok") for a in answers]
print(f"hostile input: exit {timed.returncode}, answers {codes}, peak {mib(int(timed.stderr.split()[-1]))} MiB")
PY
