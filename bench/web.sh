#!/usr/bin/env bash
# The web application in Debian's Chromium against `plivex gui`: the first
# load of the page from the embedded server (fresh browser context, so an
# empty cache; median of RUNS, default 5), the ER diagram of a synthetic
# project of TABLES schemas (default 200) laid out in the page's worker and
# drawn, with when each request of those loads finished and when the page
# reached each step of the diagram it marks (er:* on its performance
# timeline), and the size of the embedded bundle.
#
#   bench/web.sh [PLIVEX...]
#
# PLIVEX defaults to build/release/src/plivex (`make build-release`); the
# bundle measured is the one of that build tree (<dir of PLIVEX>/ui/web-dist).
# Given several executables (say, one built before a change and one after),
# their runs take turns, so the medians compare under the same load.
# web/node_modules must be installed (any build does it). Nothing is built
# here.
set -euo pipefail
root=$(realpath "$(dirname "$0")/..")
if [[ $# -eq 0 ]]; then set -- "$root/build/release/src/plivex"; fi
# check_tools
source "$root/bench/project.sh"
check_tools "$@"
bins=()
for b in "$@"; do bins+=("$(realpath "$b")"); done
exec node "$root/bench/web/bench.mjs" "${bins[@]}"
