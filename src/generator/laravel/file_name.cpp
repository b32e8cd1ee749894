/*
 * Formats migration names and takes them apart again. The builders and the parser share the suffix
 * constants and schema::MigrationKindName, so a changed spelling reaches both at once, and files
 * named under the old spelling then stop parsing. No state is kept, and the builders insert their
 * arguments unchecked.
 */
#include "generator/laravel/file_name.h"

#include <fmt/format.h>

namespace plivex::generator::laravel {
namespace {

constexpr std::string_view kTableSuffix = "_table.php";
constexpr std::string_view kCircularSuffix = "_add_circular_foreign_keys.php";
constexpr std::string_view kDropCircularSuffix = "_drop_circular_foreign_keys.php";

}  // namespace

std::string MigrationFileName(schema::MigrationKind kind, std::string_view timestamp, std::string_view table) {
  return fmt::format("{}_{}_{}{}", timestamp, schema::MigrationKindName(kind), table, kTableSuffix);
}

std::string CircularForeignKeysFileName(std::string_view timestamp) {
  return fmt::format("{}{}", timestamp, kCircularSuffix);
}

std::string DropCircularForeignKeysFileName(std::string_view timestamp) {
  return fmt::format("{}{}", timestamp, kDropCircularSuffix);
}

std::optional<MigrationFileNameParts> ParseMigrationFileName(std::string_view name) {
  // The substr calls at 17 below would throw on a shorter name. One of exactly 17 characters goes
  // on and fails the suffix test.
  if (name.size() < kTimestampSize) return std::nullopt;
  const std::string timestamp(name.substr(0, kTimestampSize));
  if (name.substr(kTimestampSize) == kCircularSuffix || name.substr(kTimestampSize) == kDropCircularSuffix) {
    return MigrationFileNameParts{
        .timestamp = timestamp, .kind = schema::MigrationKind::kAlter, .circular_foreign_keys = true};
  }
  if (!name.ends_with(kTableSuffix)) return std::nullopt;
  for (schema::MigrationKind kind :
       {schema::MigrationKind::kCreate, schema::MigrationKind::kAlter, schema::MigrationKind::kDrop}) {
    const std::string word = std::string(schema::MigrationKindName(kind)) + "_";
    const std::size_t start = kTimestampSize + 1;
    // The length test must come first: substr throws when start, 18, lies past the end, as in a
    // 17-character name ending in the suffix.
    if (name.size() < start + word.size() || name.substr(start, word.size()) != word) continue;
    std::string_view table = name.substr(start + word.size());
    if (table.ends_with(kTableSuffix)) table.remove_suffix(kTableSuffix.size());
    return MigrationFileNameParts{.timestamp = timestamp, .kind = kind, .table = std::string(table)};
  }
  return std::nullopt;
}

bool IsTimestampedMigrationName(std::string_view name) {
  if (!name.ends_with(".php") || name.size() <= kTimestampSize || name[kTimestampSize] != '_') return false;
  for (std::size_t i = 0; i < kTimestampSize; ++i) {
    // In 2024_05_01_120000 the underscores sit at 4, 7 and 10. Digits are not checked for range,
    // so month 99 passes.
    const bool separator = i == 4 || i == 7 || i == 10;
    if (separator ? name[i] != '_' : name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// The result points into the argument, so that string must outlive it unchanged.
std::string_view TimestampOf(std::string_view file_name) { return file_name.substr(0, kTimestampSize); }

}  // namespace plivex::generator::laravel
