#!/usr/bin/env bash
# The web application in Debian's Chromium against `plivex gui`: the first
# load of the page from the embedded server (fresh browser context, so an
# empty cache; median of RUNS, default 5), the ER diagram of a synthetic
# project of TABLES schemas (default 200) laid out in the page's worker, and
# the size of the embedded bundle.
#
#   bench/web.sh [PLIVEX]
#
# PLIVEX defaults to build/release/src/plivex (`make build-release`); the
# bundle measured is the one of that build tree. web/node_modules must be
# installed (any build does it). Nothing is built here.
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
bin=$(realpath "${1:-$root/build/release/src/plivex}")
if [[ ! -x "$bin" ]]; then
  echo "$0: $bin is not an executable (make build-release)" >&2
  exit 2
fi
dist=$(dirname "$bin")/ui/web-dist
exec node "$root/bench/web/bench.mjs" "$bin" "$dist"
