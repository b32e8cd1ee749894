# The release executable of `make dist` (PLIVEX_STATIC): one file that runs on
# any x86-64 Linux with glibc. Every library but glibc's own (libc, libm, the
# loader) is linked in: libstdc++ and libgcc, ICU with its data, OpenSSL,
# libyaml, RE2, zlib and brotli, SQLite, the MariaDB client, libpq, mimalloc
# and cpp-httplib; {fmt} and toml++ are compiled in as header-only libraries.
# mimalloc, cpp-httplib and libpq come from the Debian source packages that
# scripts/dist-sources.sh unpacks and builds into PLIVEX_THIRD_PARTY_DIR, since
# Debian ships no static archive of them.
#
# Included before the sources' directories, in place of finding {fmt}; the
# libraries those directories find through pkg-config, as shared libraries,
# are pointed at static archives by plivex_static_libraries() once they are
# all declared. Target properties are read when the build files are
# generated, so every user of a target sees the static form.
include_guard(GLOBAL)

set(PLIVEX_THIRD_PARTY_DIR "${CMAKE_BINARY_DIR}/third-party" CACHE PATH
    "Where scripts/dist-sources.sh put the third-party sources and libpq")
set(third_party "${PLIVEX_THIRD_PARTY_DIR}")
if(NOT EXISTS "${third_party}/libpq/.built")
  message(FATAL_ERROR "PLIVEX_STATIC needs the third-party sources and libpq: "
                      "run scripts/dist-sources.sh ${third_party} first (make dist does)")
endif()

set(OPENSSL_USE_STATIC_LIBS TRUE)

# The path of lib<name>.a; a shared library never stands in for it.
function(plivex_static_archive var name)
  find_library(${var} NAMES lib${name}.a NO_CACHE REQUIRED)
  set(${var} "${${var}}" PARENT_SCOPE)
endfunction()

# Makes an imported target of pkg-config link the given items instead.
function(plivex_static_link target)
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${ARGN})
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_DIRECTORIES "")
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_OPTIONS "")
endfunction()

# Debian's {fmt} and toml++ are shared libraries; both also come whole in
# their headers. Declared before their packages would be found, these are the
# targets the sources link (toml++'s package keeps a target already declared).
add_library(fmt::fmt INTERFACE IMPORTED)
set_property(TARGET fmt::fmt PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED GLOBAL)
set_property(TARGET tomlplusplus::tomlplusplus PROPERTY INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1)

# mimalloc in its one-file form, built with the flags of its own build. It
# defines malloc and friends, so it is linked as an object: the program's
# allocations, the static libraries' and glibc's all go through it.
add_library(plivex_mimalloc OBJECT "${third_party}/src/mimalloc/src/static.c")
target_include_directories(plivex_mimalloc SYSTEM PUBLIC "${third_party}/src/mimalloc/include")
target_compile_options(plivex_mimalloc PRIVATE
  -w -fvisibility=hidden -ftls-model=initial-exec -fno-builtin-malloc)
set_target_properties(plivex_mimalloc PROPERTIES UNITY_BUILD OFF)
target_link_libraries(plivex_mimalloc PUBLIC Threads::Threads)

# Points the libraries found by the sources' directories at static archives;
# called once they are all declared.
function(plivex_static_libraries)
  plivex_static_archive(yaml_a yaml)
  plivex_static_archive(re2_a re2)
  plivex_static_archive(icuuc_a icuuc)
  plivex_static_archive(icudata_a icudata)
  plivex_static_archive(z_a z)
  plivex_static_archive(brotlienc_a brotlienc)
  plivex_static_archive(brotlidec_a brotlidec)
  plivex_static_archive(brotlicommon_a brotlicommon)
  plivex_static_archive(sqlite3_a sqlite3)
  plivex_static_archive(mariadb_a mariadb)

  plivex_static_link(PkgConfig::YAML "${yaml_a}")
  plivex_static_link(PkgConfig::RE2 "${re2_a}" Threads::Threads)
  plivex_static_link(PkgConfig::ICU "${icuuc_a}" "${icudata_a}" ${CMAKE_DL_LIBS} Threads::Threads m)
  plivex_static_link(PkgConfig::ZLIB "${z_a}")
  plivex_static_link(PkgConfig::SQLITE3 "${sqlite3_a}" ${CMAKE_DL_LIBS} Threads::Threads m)
  plivex_static_link(PkgConfig::MARIADB "${mariadb_a}" OpenSSL::SSL OpenSSL::Crypto "${z_a}" ${CMAKE_DL_LIBS} Threads::Threads m)

  # libpq and its two support archives, which call each other.
  set(libpq "${third_party}/libpq")
  plivex_static_link(PkgConfig::LIBPQ
    "$<LINK_GROUP:RESCAN,${libpq}/lib/libpq.a,${libpq}/lib/libpgcommon_shlib.a,${libpq}/lib/libpgport_shlib.a>"
    OpenSSL::SSL OpenSSL::Crypto Threads::Threads m)
  set_property(TARGET PkgConfig::LIBPQ PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${libpq}/include")

  # cpp-httplib as the header-only library it is upstream, with the compression
  # Debian's build has. Its TLS support stays out: the server speaks plain HTTP
  # on the loopback address only.
  set_property(TARGET PkgConfig::HTTPLIB PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${third_party}/src/cpp-httplib")
  set_property(TARGET PkgConfig::HTTPLIB PROPERTY INTERFACE_COMPILE_OPTIONS
    -DCPPHTTPLIB_ZLIB_SUPPORT -DCPPHTTPLIB_BROTLI_SUPPORT)
  plivex_static_link(PkgConfig::HTTPLIB "${brotlienc_a}" "${brotlidec_a}" "${brotlicommon_a}" "${z_a}" Threads::Threads)

  # Stripped: nothing reads the symbol table (there is no debug information
  # in a release build either), and it is a sixth of the file.
  target_link_options(plivex PRIVATE -static-libstdc++ -static-libgcc -s)
endfunction()
