#pragma once

// Migration file names, built and read in one place. Every name begins with
// the 17-character timestamp YYYY_MM_DD_HHMMSS, so that the byte order of
// the names is the order in which Laravel runs them:
//   <timestamp>_create_<table>_table.php
//   <timestamp>_alter_<table>_table.php
//   <timestamp>_drop_<table>_table.php
//   <timestamp>_add_circular_foreign_keys.php
//   <timestamp>_drop_circular_foreign_keys.php
// Pure and thread-safe.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "schema/vocabulary.h"

namespace plivex::generator::laravel {

// The length of the timestamp that starts every migration file name.
inline constexpr std::size_t kTimestampSize = 17;

// "<timestamp>_<kind>_<table>_table.php".
std::string MigrationFileName(schema::MigrationKind kind, std::string_view timestamp, std::string_view table);
// "<timestamp>_add_circular_foreign_keys.php".
std::string CircularForeignKeysFileName(std::string_view timestamp);
// "<timestamp>_drop_circular_foreign_keys.php".
std::string DropCircularForeignKeysFileName(std::string_view timestamp);

// What a migration file name says.
struct MigrationFileNameParts {
  std::string timestamp = {};  // the first 17 characters
  schema::MigrationKind kind = schema::MigrationKind::kCreate;
  std::string table = {};              // empty for the circular-key migration
  bool circular_foreign_keys = false;  // a circular-key migration, adding or dropping (kind alter)

  friend bool operator==(const MigrationFileNameParts&, const MigrationFileNameParts&) = default;
};

// The parts of a name that the builders above could have made; none for any
// other name. A name of a table migration ends in "_table.php" and holds the
// kind word from its 19th character on; the table is the rest of the name
// with one trailing "_table.php" removed. The character between timestamp
// and kind is not looked at, as earlier releases did not either.
std::optional<MigrationFileNameParts> ParseMigrationFileName(std::string_view name);

// Whether the name starts with a timestamp of the form YYYY_MM_DD_HHMMSS
// (digits where digits go), then "_", and ends in ".php": what every
// migration file a run writes is named, whichever release wrote it.
bool IsTimestampedMigrationName(std::string_view name);

// The timestamp a file name starts with; the whole name when shorter.
std::string_view TimestampOf(std::string_view file_name);

}  // namespace plivex::generator::laravel
