#include "generator/tables/index_names.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "generator/tables/shorten.h"

namespace plivex::generator::tables {

std::string FullIndexName(std::string_view table, const IndexDefinition& index) {
  return fmt::format("{}_{}_{}", table, fmt::join(index.columns, "_"), index.unique ? "unique" : "index");
}

std::string FullForeignKeyName(std::string_view table, const ForeignKeyDefinition& key) {
  return fmt::format("{}_{}_foreign", table, key.columns.empty() ? "" : key.columns.front());
}

std::string LaravelIndexName(std::string_view table, const IndexDefinition& index) {
  if (!index.name.empty()) return index.name;
  std::string shortened = ShortNameIfTooLong(table, FullIndexName(table, index), index.unique ? "unique" : "index");
  if (!shortened.empty()) return shortened;
  // A name left to Laravel is its own: ASCII lower case (PHP's strtolower),
  // "-" and "." made "_", and a fulltext index (written as such only for
  // MySQL) by its own word.
  std::string name = fmt::format("{}_{}_{}", table, fmt::join(index.columns, "_"),
                                 index.fulltext ? "fulltext" : index.unique ? "unique" : "index");
  for (char& c : name) {
    if (c == '-' || c == '.') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string LaravelForeignKeyName(std::string_view table, const ForeignKeyDefinition& key) {
  if (!key.name.empty()) return key.name;
  std::string full = FullForeignKeyName(table, key);
  std::string shortened = ShortNameIfTooLong(table, full, "foreign");
  return shortened.empty() ? full : shortened;
}

}  // namespace plivex::generator::tables
