#!/usr/bin/env bash
# The everyday `generate`: one property added to (or taken from) one schema
# of a large project, and a run with nothing to do, each against `validate`
# of the same project, for two builds side by side. Each build works on a
# copy of its own, generated once before the timed runs; every timed edit
# run toggles one String property at the end of a small schema of its own,
# so each run has exactly one alter to write.
#
#   bench/generate_edit.sh BEFORE AFTER [LOAD_DRIVER]
#
# BEFORE and AFTER are plivex executables (a Release build of each);
# LOAD_DRIVER defaults to build/bench/bench/load/plivex_load_driver
# (`make bench`). Nothing is built here. SIZE (default 5000) and RUNS
# (default 5) change the project size and the number of timed runs. The
# times are farm-bench's medians; "edit/val" and "noop/val" are its paired
# ratios against validate (the goals: at most 1.5 and 1.2), of wall time
# and of processor time (user + system), which a loaded machine moves less;
# then the medians of each command's peak memory, since memory touched for
# the first time is a large share of a run's time on some machines. The
# load is printed with the figures.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
before=$(realpath "${1:?usage: $0 BEFORE AFTER [LOAD_DRIVER]}")
after=$(realpath "${2:?usage: $0 BEFORE AFTER [LOAD_DRIVER]}")
driver=$(realpath "${3:-$root/build/bench/bench/load/plivex_load_driver}")
size=${SIZE:-5000}
runs=${RUNS:-5}
targets=${TARGETS:-}
[[ -z "$targets" || "$targets" == all ]] || { echo "$0: TARGETS is all or unset" >&2; exit 2; }

# check_tools, make_valid
source "$root/bench/project.sh"
check_tools "$before" "$after" "$driver"
command -v farm-bench >/dev/null || { echo "$0: farm-bench is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/plivex-bench-generate-edit.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

"$driver" gen "$work/template" "$size" >/dev/null
# Valid policies (the synthetic ones use names validation refuses), a
# configuration with one Laravel entry and schemas.json, and the schema
# the edits toggle.
make_valid "$work/template"
printf '%s\n' 'schemasDir: ./schemas' 'lockFilePath: .plivex/lock.json' 'connections:' '  default:' \
  '    driver: mysql' '    migrations:' '      - type: laravel' '        path: database/migrations/plivex' \
  '        schemasPath: database/plivex/schemas.json' >"$work/template/plivex.yaml"
if [[ "$targets" == all ]]; then
  for dialect in mysql postgresql sqlite; do
    printf '%s\n' '      - type: sql' "        path: database/sql/$dialect" "        dialect: $dialect"
  done >>"$work/template/plivex.yaml"
fi
echo 'default: default' >>"$work/template/plivex.yaml"
if [[ "$targets" == all ]]; then
  echo 'codegen:' >>"$work/template/plivex.yaml"
  echo '  go:' >>"$work/template/plivex.yaml"
  for database in mysql postgres sqlite; do
    printf '%s\n' "    - name: $database" '      enable: true' "      rootPath: go/$database" \
      "      modulePath: bench/$database" "      database: $database" '      domain:' \
      '        outputPath: internal/domain' '      enums:' '        outputPath: internal/enums' '      sqlc:' \
      '        outputPath: internal/store' '      repo:' '        outputPath: internal/repo' '      migrations:' \
      '        outputPath: migrations' '      bun:' '        enable: true'
  done >>"$work/template/plivex.yaml"
  printf '%s\n' '  prisma:' '    - name: db' '      enable: true' '      schemaPath: prisma/schema.prisma' \
    >>"$work/template/plivex.yaml"
fi
printf '%s\n' 'properties:' '  title:' '    type: String' >"$work/template/schemas/BenchEdit.yaml"

# The edit: the property benchNote at the end of BenchEdit.yaml, added when
# absent and taken away when present.
cat >"$work/edit.sh" <<'SH'
f=schemas/BenchEdit.yaml
if grep -q benchNote "$f"; then head -n 3 "$f" >"$f.new"; else cat "$f" - >"$f.new" <<'YAML'
  benchNote:
    type: String
YAML
fi
mv "$f.new" "$f"
exec "$@"
SH

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors   $size schemas, runs: $runs (median)${targets:+, every target on}"
printf '%-7s %11s %11s %11s %9s %9s %9s %9s %9s %9s %9s\n' build "validate(s)" "edit(s)" "noop(s)" edit/val \
  noop/val "edit/val" "noop/val" validate edit noop
printf '%-7s %11s %11s %11s %9s %9s %9s %9s %9s %9s %9s\n' "" wall wall wall wall wall cpu cpu "peak MiB" \
  "peak MiB" "peak MiB"
for which in before after; do
  bin=${!which}
  dir="$work/$which"
  cp -a "$work/template" "$dir"
  (cd "$dir" && "$bin" generate >/dev/null 2>&1) || { echo "$0: the first generate failed ($bin)" >&2; exit 1; }
  farm-bench -n "$runs" --timeout 1200 --vs "sh -c 'cd $dir && exec $bin validate'" -- \
    sh -c "cd $dir && exec sh $work/edit.sh $bin generate" >"$work/edit-$which" 2>&1 || true
  farm-bench -n "$runs" --timeout 1200 --vs "sh -c 'cd $dir && exec $bin validate'" -- \
    sh -c "cd $dir && exec $bin generate" >"$work/noop-$which" 2>&1 || true
  printf '%-7s %11s %11s %11s %9s %9s %9s %9s %9s %9s %9s\n' "$which" \
    "$(awk '/^B wall s/ {print $5}' "$work/noop-$which")" \
    "$(awk '/^A wall s/ {print $5}' "$work/edit-$which")" \
    "$(awk '/^A wall s/ {print $5}' "$work/noop-$which")" \
    "$(awk '/^A\/B wall/ {print $4}' "$work/edit-$which")" \
    "$(awk '/^A\/B wall/ {print $4}' "$work/noop-$which")" \
    "$(awk '/^A\/B cpu/ {print $4}' "$work/edit-$which")" \
    "$(awk '/^A\/B cpu/ {print $4}' "$work/noop-$which")" \
    "$(awk '/^B peak MiB/ {print $5}' "$work/noop-$which")" \
    "$(awk '/^A peak MiB/ {print $5}' "$work/edit-$which")" \
    "$(awk '/^A peak MiB/ {print $5}' "$work/noop-$which")"
  grep -q '^A exit 0' "$work/edit-$which" || { echo "$0: an edit run failed:" >&2; cat "$work/edit-$which" >&2; }
done
