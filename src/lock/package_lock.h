#pragma once

// Package locks: a schema package that generates its own migrations records
// them in its own lock file. Before the host project diffs, the snapshots of
// those locks are merged into the host's previous snapshot, so that whatever
// a package has generated counts as generated for the host too.

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "lock/lock_file.h"
#include "lock/snapshot.h"

namespace plivex::lock {

// One package's lock as input to the merge; in memory only.
struct PackageLockInfo {
  std::string name{};
  SnapshotMap snapshot{};  // the `snapshot` of the package's lock file
  // The names of the current collection's schemas that belong to the
  // package; filled by the command line, not read by the merge.
  std::set<std::string> schema_names{};
};

// Reads a package's lock file. Unlike Read, a missing file is an error:
// "package lock file not found at <path>; run `plivex generate` in the
// package first" (kind kNotFound); other failures "reading package lock
// file: %w".
Result<LockFile> ReadPackageLock(std::string_view path);

// The host snapshot (nullptr: none) with each package's snapshot merged in,
// packages in list order. A schema that only a package holds is taken as the
// package has it; a schema held already (by the host or an earlier package)
// takes the package's schema-level fields, options and policies, and the
// package's properties plus those only the held entry has. The inputs are
// not changed.
SnapshotMap AbsorbPackageLocks(const SnapshotMap* host, std::span<const PackageLockInfo> packages);

}  // namespace plivex::lock
