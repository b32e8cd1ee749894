#!/usr/bin/env bash
# The third-party code of the release executable (make dist) that Debian ships
# no static archive of, from Debian's own source packages at pinned versions:
#
#   <dir>/src/mimalloc     the allocator (the build compiles its one-file form)
#   <dir>/src/cpp-httplib  the HTTP server, used as the header-only library it
#                          is upstream (Debian ships it split into a shared one)
#   <dir>/libpq            PostgreSQL's client library and the two support
#                          archives it needs, configured without GSSAPI and LDAP:
#                          Debian's libpq.a takes both, and neither Kerberos nor
#                          OpenLDAP (with GnuTLS and p11-kit below it) can be
#                          linked statically from Debian's archives.
#
# Usage: scripts/dist-sources.sh <dir> [jobs]
# Does nothing for a package already unpacked or built at its pinned version.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=$(realpath -m "${1:?usage: $0 <dir> [jobs]}")
jobs=${2:-$(nproc)}

# name, version, SHA-256 of the .dsc (which holds the checksums of the rest).
pins=(
  "mimalloc 2.0.9+ds-2 fb324e4faaa693d90f5bf0a8e652ea96f41d4c7f6ea432ea819756e8f70ce42d"
  "cpp-httplib 0.11.4+ds-1+deb12u1 a4dde747bbde7cc9fa62cdf50d61140a0eaefb7f1383497ef2d48daf3bf5f9ec"
  "postgresql-15 15.18-0+deb12u1 d940b57dd029ef0712212164410fcb51854c883f3fc0c3a11486acdfd2ca5947"
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

# apt-get source reads the deb-src entries; a machine set up for binary
# packages only gets the source entries of its own Debian archives.
ensure_deb_src() {
  if [ -n "$(apt-cache showsrc mimalloc 2>/dev/null)" ]; then
    return
  fi
  local list
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    list=/etc/apt/sources.list.d/plivex-deb-src.sources
    sed -e 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${sudo_cmd[@]}" tee "$list" >/dev/null
  else
    list=/etc/apt/sources.list.d/plivex-deb-src.list
    grep -E '^deb [^ ]*/debian(-security)?/? ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' |
      "${sudo_cmd[@]}" tee "$list" >/dev/null
  fi
  echo "Added the source entries of the Debian archives: $list"
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
}

# Unpacks <name> at its pinned version into <dir>/src/<name>.
unpack() {
  local name=$1 version=$2 sha=$3
  local target=$dir/src/$name stamp=$dir/src/$name.unpacked
  if [ -d "$target" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$version" ]; then
    return
  fi
  ensure_deb_src
  local downloads=$dir/downloads
  mkdir -p "$downloads"
  local dsc
  dsc=$downloads/${name}_${version#*:}.dsc
  if [ ! -f "$dsc" ]; then
    (cd "$downloads" && apt-get source --download-only -qq "$name=$version") || {
      echo "error: the source package $name $version is not available; update its pin in $0" >&2
      exit 1
    }
  fi
  if ! echo "$sha  $dsc" | sha256sum --check --status; then
    echo "error: $dsc does not match its pinned checksum" >&2
    exit 1
  fi
  rm -rf "$target" "$stamp"
  mkdir -p "$dir/src"
  # dpkg-source checks every file against the .dsc and applies Debian's
  # patches. (It also notes that it cannot check the uploader's signature:
  # apt already checked the .dsc against the archive's signed index.)
  dpkg-source -x "$dsc" "$target" >"$dir/src/$name.log" 2>&1 || { cat "$dir/src/$name.log" >&2; exit 1; }
  rm -f "$dir/src/${name}_"*.tar.*
  echo "$version" >"$stamp"
}

for pin in "${pins[@]}"; do
  # shellcheck disable=SC2086
  unpack $pin
done

# libpq: only the client library and its support archives are built. Debian's
# own defaults (the socket directory) come with its patches; messages stay
# untranslated (no NLS), so nothing is looked up on the running machine.
pg_version=$(cat "$dir/src/postgresql-15.unpacked")
pg_stamp=$dir/libpq/.built
if [ "$(cat "$pg_stamp" 2>/dev/null)" != "$pg_version" ]; then
  echo "Building libpq $pg_version without GSSAPI and LDAP"
  build=$dir/build/postgresql
  rm -rf "$build" "$dir/libpq"
  mkdir -p "$build" "$dir/libpq/include" "$dir/libpq/lib"
  (cd "$build" && "$dir/src/postgresql-15/configure" --quiet \
     --without-gssapi --without-ldap --with-ssl=openssl \
     --without-readline --without-zlib --without-icu --without-llvm --disable-nls \
     CFLAGS="-O2 -fPIC" >configure.log 2>&1) || { tail -20 "$build/configure.log" >&2; exit 1; }
  # The support archives need the backend's generated headers, which no
  # rule of theirs waits for under -j: make them first.
  { make -s -C "$build/src/backend" generated-headers &&
    make -s -C "$build/src/interfaces/libpq" -j "$jobs" all-static-lib; } >"$build/make.log" 2>&1 ||
    { tail -20 "$build/make.log" >&2; exit 1; }
  cp "$build/src/interfaces/libpq/libpq.a" "$build/src/common/libpgcommon_shlib.a" \
     "$build/src/port/libpgport_shlib.a" "$dir/libpq/lib/"
  cp "$dir/src/postgresql-15/src/interfaces/libpq/libpq-fe.h" \
     "$dir/src/postgresql-15/src/interfaces/libpq/libpq-events.h" \
     "$dir/src/postgresql-15/src/include/postgres_ext.h" \
     "$build/src/include/pg_config_ext.h" "$dir/libpq/include/"
  echo "$pg_version" >"$pg_stamp"
fi
