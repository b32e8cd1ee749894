#!/usr/bin/env bash
# Regenerates the expected outputs of the formatter corpus with the Go
# toolchain's gofmt: corpus/NAME.go gives golden/NAME.go.golden, or
# golden/NAME.go.err (gofmt's message) when gofmt rejects the file.
# Run it on purpose after changing the corpus; the tests never do.
set -euo pipefail
cd "$(dirname "$0")"
command -v gofmt >/dev/null || { echo "gofmt not found on PATH" >&2; exit 1; }
rm -f golden/*.golden golden/*.err
for input in corpus/*.go; do
  name=$(basename "$input")
  if ! gofmt "$input" >"golden/$name.golden" 2>"golden/$name.err"; then
    rm -f "golden/$name.golden"
  else
    rm -f "golden/$name.err"
  fi
done
echo "regenerated $(ls golden | wc -l) golden files"
