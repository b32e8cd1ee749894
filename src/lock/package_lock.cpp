/*
 * Turns a missing package lock into an error, and folds package snapshots into a copy of the
 * host's map one after another, so that a later package is merged over what the earlier ones left.
 */
#include "lock/package_lock.h"

#include <utility>

#include <fmt/format.h>

namespace plivex::lock {

Result<LockFile> ReadPackageLock(std::string_view path) {
  Result<std::optional<LockFile>> lock = Read(path);
  if (!lock) return Fail(Error::Wrap("reading package lock file", lock.error()));
  if (!*lock) {
    return Fail(fmt::format("package lock file not found at {}; run `plivex generate` in the package first", path),
                ErrorKind::kNotFound);
  }
  // Both layers, the Result and the optional inside it, were checked above.
  return std::move(**lock);
}

namespace {

// The package's version of the schema wins; properties only the held entry
// knows stay.
SchemaSnapshot MergeSchemaSnapshot(const SchemaSnapshot& held, const SchemaSnapshot& package) {
  SchemaSnapshot merged = package;
  // try_emplace leaves a property the package defines as it is: held p and q: String with package
  // q: Text give p and q: Text.
  for (const auto& [name, property] : held.properties) merged.properties.try_emplace(name, property);
  return merged;
}

}  // namespace

SnapshotMap AbsorbPackageLocks(const SnapshotMap* host, std::span<const PackageLockInfo> packages) {
  SnapshotMap merged = host != nullptr ? *host : SnapshotMap();
  for (const PackageLockInfo& package : packages) {
    for (const auto& [name, snapshot] : package.snapshot) {
      auto held = merged.find(name);
      if (held == merged.end()) {
        merged.emplace(name, snapshot);
      } else {
        held->second = MergeSchemaSnapshot(held->second, snapshot);
      }
    }
  }
  return merged;
}

}  // namespace plivex::lock
