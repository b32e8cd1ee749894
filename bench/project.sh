# Shared by the benchmark scripts (sourced, not run): the synthetic
# project's configuration and validity, and the file-system floors of a
# run's output.

# check_tools FILE...: each must be an executable, or the script stops.
check_tools() {
  local tool
  for tool; do
    if [[ ! -x "$tool" ]]; then
      echo "$0: $tool is not an executable (make build-release; make bench)" >&2
      exit 2
    fi
  done
}

# The configuration of a synthetic project: its Laravel migrations and
# schemas.json, two locales.
synthetic_config() {
  cat <<'YAML'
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
locale:
  locales: [en, ja]
  defaultLocale: en
  fallbackLocale: en
YAML
}

# The synthetic policies use action names (read, update) and properties
# (owner_id, status) that validation rejects, and generate refuses a project
# with findings; rewrite them into valid ones of the same shape.
make_valid() {
  find "$1/schemas" -name '*.yaml' -exec sed -i \
    -e 's/permit: \[read\]/permit: [view]/' \
    -e 's/permit: \[update, delete\]/permit: [edit, delete]/' \
    -e 's/when: owner_id = \$user\.id/when: id = $user.id/' \
    -e "s/when: 'status = \"archived\"'/when: \$user.role = \"guest\"/" {} +
}

# floor DIR OUT: cat every schema file to /dev/null, then every output file
# of DIR with its own cat into OUT (recreated).
floor() {
  rm -rf -- "$2" && mkdir -p "$2"
  find "$1/schemas" -type f -exec cat {} + >/dev/null
  (cd "$2" && sed -n 's|/[^/]*$||p' "$1.outputs" | sort -u | xargs -d '\n' mkdir -p)
  local f
  while IFS= read -r f; do
    cat "$1/$f" >"$2/$f"
  done <"$1.outputs"
}

# floor1 DIR OUT: the same bytes, written with one cat into one file.
floor1() {
  rm -rf -- "$2" && mkdir -p "$2"
  find "$1/schemas" -type f -exec cat {} + >/dev/null
  (cd "$1" && xargs -d '\n' cat <"$1.outputs" >"$2/all")
}
export -f floor floor1

# wall_us COMMAND...: the wall time of one run of COMMAND in microseconds
# (output discarded); a failing run stops the script with its errors, kept
# meanwhile in the caller's $work directory.
wall_us() {
  local start end
  start=$(date +%s%N)
  if ! "$@" >/dev/null 2>"$work/stderr"; then
    echo "$0: failed: $*" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

# median: the median of the numbers on standard input, one a line.
median() {
  sort -n | awk '{a[NR] = $1} END {printf "%.1f\n", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}

# median_us_as_ms: the median of the times in microseconds on standard
# input (wall_us), in milliseconds.
median_us_as_ms() { median | awk '{printf "%.1f\n", $1 / 1000}'; }

# median_ms RUNS COMMAND...: runs COMMAND RUNS times (as wall_us does) and
# prints the median wall time in milliseconds.
median_ms() {
  local n=$1 i t
  shift
  local -a times=()
  for ((i = 0; i < n; i++)); do
    t=$(wall_us "$@") || exit 1
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | median_us_as_ms
}

# peak_mib RUNS COMMAND...: the largest peak resident memory of RUNS runs,
# in MiB, as /usr/bin/time -f %M reports it.
peak_mib() {
  local n=$1 i
  shift
  local -a peaks=()
  for ((i = 0; i < n; i++)); do
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
    peaks+=($(cat "$work/peak"))
  done
  printf '%s\n' "${peaks[@]}" | sort -n | tail -n1 | awk '{printf "%.1f\n", $1 / 1024}'
}
