#!/usr/bin/env bash
# Runs the freshly built program on the shipped example project. The project
# is copied to a temporary directory first, so the repository stays clean.
set -euo pipefail
bin=$(realpath "$1")
src=$(realpath "$(dirname "$0")/../examples/demo")
work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-demo.XXXXXX")
cp -R "$src/." "$work"
cd "$work"
before=$(find . -type f | sort)

"$bin" version
"$bin" validate
"$bin" generate
"$bin" list

echo
echo "Files written in $work:"
comm -13 <(echo "$before") <(find . -type f | sort)
