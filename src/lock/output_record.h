#pragma once

// The record of the files each output of a generate run wrote. A file name
// cannot tell the program's file from the user's (a user's own migrations
// may share a folder and a naming scheme with the program's), so removing
// or replacing a file is decided by this record, never by the look of a
// name.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plivex::lock {

// Which output wrote a file. Migration entries are known by connection,
// type and path as the configuration writes them; a Go target by its root;
// single-file outputs (schemas.json, a Prisma schema) by their path.
enum class OutputKind { kLaravel, kSql, kGo, kPrisma, kSchemasJson };

struct OutputKey {
  OutputKind kind = OutputKind::kLaravel;
  std::string connection{};  // migration entries only; else empty
  std::string path{};        // as the configuration names it

  friend auto operator<=>(const OutputKey&, const OutputKey&) = default;
};

// Per output, the files it wrote: for a directory output (a migration
// entry, a Go target) paths relative to its directory or root; for a
// single-file output, the one path as the configuration names it.
// Not thread-safe; a run owns its record.
struct OutputRecord {
  std::map<OutputKey, std::set<std::string>> outputs{};

  // Whether the record knows the output at all (an entry it does not know
  // is new and is written as on a first run).
  bool Knows(const OutputKey& key) const;
  // Whether `file` (relative, as stored) is one the output wrote.
  bool Wrote(const OutputKey& key, std::string_view file) const;

  friend bool operator==(const OutputRecord&, const OutputRecord&) = default;
};

}  // namespace plivex::lock
