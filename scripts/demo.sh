#!/usr/bin/env bash
# Runs the freshly built program on an example project (EXAMPLE, a folder
# name below examples/; "blog" by default). The project is copied to a
# temporary directory first, so the checked-in example stays
# untouched; the copy is removed again unless KEEP=1 is set.
#
#   scripts/demo.sh PATH/TO/plivex
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 PATH/TO/plivex" >&2
  exit 2
fi
bin=$(realpath "$1")
if [[ ! -x "$bin" ]]; then
  echo "$0: $1 is not an executable" >&2
  exit 2
fi
src=$(realpath "$(dirname "$0")/../examples/${EXAMPLE:-blog}")

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-demo.XXXXXX")
cleanup() {
  if [[ "${KEEP:-0}" == 1 ]]; then
    echo "Kept $work (KEEP=1)."
  else
    rm -rf -- "$work"
  fi
}
trap cleanup EXIT

cp -R "$src/." "$work/"
cd "$work"
before=$(find . -type f | LC_ALL=C sort)

"$bin" version
"$bin" validate
"$bin" generate
"$bin" list

echo
echo "Files written in $work:"
LC_ALL=C comm -13 <(echo "$before") <(find . -type f | LC_ALL=C sort) | sed 's|^\./|  |'
if [[ "${KEEP:-0}" != 1 ]]; then
  echo "(The copy is removed on exit; run with KEEP=1 to keep it.)"
fi
