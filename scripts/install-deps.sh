#!/usr/bin/env bash
# Installs the Debian packages (scripts/deps/*.list, one name a line, # for
# comments) and the pinned npm packages (tests/node) that the build and the
# tests need, and does nothing when all are present, so every make target can
# call it first.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(scripts/deps/*.list)
# `install-deps.sh dist`: also what the release executable needs (make dist),
# which the other targets don't pay for.
if [ "${1:-}" = dist ]; then
  lists+=(scripts/deps/dist/*.list)
fi

mapfile -t packages < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Another install may hold the package lock; wait for it rather than fail.
  apt_opts=(-o DPkg::Lock::Timeout=600)
  "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" update -qq
  "${sudo_cmd[@]}" apt-get "${apt_opts[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages for the checkers, exactly as the committed lock file pins them;
# reinstalled only when the lock file changed since the last install.
node_dir=tests/node
stamp=$node_dir/node_modules/.installed-lock
if [ -f "$node_dir/package-lock.json" ] && ! cmp -s "$node_dir/package-lock.json" "$stamp"; then
  echo "Installing npm packages of $node_dir"
  (cd "$node_dir" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$node_dir/package-lock.json" "$stamp"
fi
