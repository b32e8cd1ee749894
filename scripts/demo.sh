#!/usr/bin/env bash
# Runs the freshly built program on the shipped example project.
set -euo pipefail
bin=$(realpath "$1")
cd "$(dirname "$0")/../examples/demo"
"$bin" version
"$bin" --help
