#!/usr/bin/env bash
# Builds the web application into OUT_DIR (the build tree's copy that the
# executable embeds). The npm packages are installed exactly as the lock file
# pins them, and only when it changed since the last install; build trees
# that build at the same time take turns at the install.
#
#   web/build.sh OUT_DIR
set -euo pipefail
out=$1
cd "$(dirname "$0")"

install() {
  local stamp=node_modules/.installed-lock
  if ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
  fi
}
if command -v flock >/dev/null; then
  exec 9>.npm-install.lock
  flock 9
  install
  flock -u 9
else
  install
fi

# The rules of React hooks (eslint.config.js), then the types.
node node_modules/eslint/bin/eslint.js --max-warnings=0 .
node node_modules/typescript/bin/tsc --noEmit -p .
node node_modules/vite/bin/vite.js build --outDir "$out" --emptyOutDir --logLevel warn
# The ER diagram's layout engine runs its own worker script, as the package
# ships it: run as a classic script it starts several times faster than
# bundled into a module (src/layoutWorker.ts).
cp node_modules/elkjs/lib/elk-worker.min.js "$out/assets/elk-worker.js"

# The build embeds the files bundle-files.txt lists, named before they
# exist: a bundle that comes out otherwise would be embedded incomplete.
mapfile -t files < <(grep -v '^#' bundle-files.txt | grep -v '^$')
for f in "${files[@]}"; do
  if [[ ! -f "$out/$f" ]]; then
    echo "web/build.sh: $out/$f was not produced (see web/bundle-files.txt)" >&2
    exit 1
  fi
done
extra=$(cd "$out" && find . -type f -printf '%P\n' | grep -vxF -f <(printf '%s\n' "${files[@]}") || true)
if [[ -n "$extra" ]]; then
  echo "web/build.sh: the bundle has files web/bundle-files.txt does not list:" >&2
  echo "$extra" >&2
  exit 1
fi
node precompress.mjs "$out" "${files[@]}"
