/*
 * Turns the resolved indexes of a table into the index definitions that its create migration
 * writes, once for Laravel and once for the SQL files. On the Laravel side, LaravelTableIndexes
 * filters the resolved list by engine and LaravelCreatedIndexes puts the columns' own unique
 * indexes before it; names stay as resolved, so they may be empty. On the SQL side, SqlIndexFor
 * converts each resolved index and names it, and SqlCreatedIndexes keeps the first of each name.
 * Both sides follow the resolved order and work only on their arguments, with no state kept
 * between calls.
 */
#include "generator/tables/created_indexes.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "generator/tables/shorten.h"

namespace plivex::generator::tables {
namespace {

// An empty result of ShortNameIfTooLong means that the full name fits and is used as it is.
std::string Shortened(std::string_view table, std::string full, std::string_view suffix) {
  std::string short_name = ShortNameIfTooLong(table, full, suffix);
  return short_name.empty() ? full : short_name;
}

// No value means that the SQL files do not make this index. The fulltext flag is carried over only
// for a declared index.
std::optional<IndexDefinition> SqlIndexFor(const ResolvedIndex& index, std::string_view table) {
  switch (index.source) {
    case IndexSource::kKey:
      // A key marked unique is named as a unique column's index is.
      return IndexDefinition{.columns = index.columns,
                             .unique = index.unique,
                             .name = SqlIndexName(table, index.columns, index.name, index.unique)};
    case IndexSource::kDeclared:
      // A declared index gets no "_unique" even when it is unique: an unnamed one over code in
      // posts becomes idx_posts_code.
      return IndexDefinition{.columns = index.columns,
                             .unique = index.unique,
                             .name = SqlIndexName(table, index.columns, index.name, false),
                             .fulltext = index.fulltext};
    case IndexSource::kUniqueColumn:
    case IndexSource::kUniqueConstraint:
      // Both sources lead to the same name for the same column, which is how SqlCreatedIndexes
      // recognises the second as a repeat.
      return IndexDefinition{
          .columns = index.columns, .unique = true, .name = SqlIndexName(table, index.columns, "", true)};
    case IndexSource::kMorph: {
      // The table name is part of the name: PostgreSQL and SQLite keep index
      // names unique per schema, so two tables with a morph of the same name
      // would otherwise collide.
      std::string_view base = index.columns.front();
      // Needs a morph index to list its type column first, with a name ending in "_type":
      // subject_type leaves subject, and posts then gets idx_posts_subject_type_id.
      base.remove_suffix(std::string_view("_type").size());
      return IndexDefinition{.columns = index.columns,
                             .name = Shortened(table, fmt::format("idx_{}_{}_type_id", table, base), "index")};
    }
    case IndexSource::kFilter:
      // The SQL files have never indexed filterable columns.
      break;
  }
  return std::nullopt;
}

}  // namespace

bool IsTextWithoutKeyLength(schema::PropertyType type) {
  return type == schema::PropertyType::kText || type == schema::PropertyType::kMediumText ||
         type == schema::PropertyType::kLongText;
}

bool MakesOwnUniqueIndex(const ResolvedColumn& column) {
  if (column.kind != ColumnKind::kValue) return false;
  const schema::PropertyDefinition& property = column.Property();
  // Neither an association nor a file property has a column of its own.
  return property.Type() != schema::PropertyType::kAssociation && property.Type() != schema::PropertyType::kFile &&
         property.IsUnique();
}

std::vector<IndexDefinition> LaravelTableIndexes(const ResolvedTable& table, schema::Engine engine) {
  const bool mysql = engine == schema::Engine::kMySQL;
  std::vector<IndexDefinition> indexes;
  for (const ResolvedIndex& index : table.indexes) {
    if (index.source == IndexSource::kUniqueColumn) continue;
    if (index.source == IndexSource::kFilter && mysql) {
      // Only the first column is looked at. When it is not found, or has no declared property to
      // read a type from, the index is kept.
      const ResolvedColumn* column = table.FindColumn(index.columns.front());
      if (column != nullptr && column->declared != nullptr && IsTextWithoutKeyLength(column->Property().Type())) {
        continue;
      }
    }
    indexes.push_back(IndexDefinition{
        .columns = index.columns, .unique = index.unique, .name = index.name, .fulltext = mysql && index.fulltext});
  }
  return indexes;
}

std::vector<IndexDefinition> LaravelCreatedIndexes(std::vector<IndexDefinition> own,
                                                   const std::vector<IndexDefinition>& table) {
  // True only for a unique index over exactly one column that `own` already covers. A name given
  // to the table's index does not save it; a composite or non-unique index over the same column
  // stays.
  const auto made_by_column = [&](const IndexDefinition& index) {
    return index.unique && index.columns.size() == 1 && std::ranges::any_of(own, [&](const IndexDefinition& mine) {
             return mine.unique && mine.columns == index.columns;
           });
  };
  std::vector<IndexDefinition> indexes;
  for (const IndexDefinition& index : table) {
    if (!made_by_column(index)) indexes.push_back(index);
  }
  // Appended only after the filtering, since made_by_column reads `own`: added earlier, a table
  // index would count as one that a column makes and suppress later ones.
  own.insert(own.end(), std::make_move_iterator(indexes.begin()), std::make_move_iterator(indexes.end()));
  return own;
}

std::vector<IndexDefinition> LaravelCreatedIndexes(const ResolvedTable& table, schema::Engine engine) {
  std::vector<IndexDefinition> own;
  for (const ResolvedColumn& column : table.columns) {
    if (MakesOwnUniqueIndex(column)) own.push_back(IndexDefinition{.columns = {column.name}, .unique = true});
  }
  return LaravelCreatedIndexes(std::move(own), LaravelTableIndexes(table, engine));
}

std::string SqlIndexName(std::string_view table, const std::vector<std::string>& columns, std::string_view given,
                         bool unique_suffix) {
  // A given name is returned untouched, so it is neither shortened nor given the suffix.
  if (!given.empty()) return std::string(given);
  std::string full = fmt::format("idx_{}_{}{}", table, fmt::join(columns, "_"), unique_suffix ? "_unique" : "");
  return Shortened(table, std::move(full), unique_suffix ? "unique" : "index");
}

std::vector<IndexDefinition> SqlCreatedIndexes(const ResolvedTable& table) {
  std::vector<IndexDefinition> indexes;
  for (const ResolvedIndex& index : table.indexes) {
    std::optional<IndexDefinition> sql = SqlIndexFor(index, table.name);
    // A unique column that a one-column constraint names again has one
    // index: the engine refuses a second of the same name.
    if (!sql || std::ranges::any_of(indexes, [&](const IndexDefinition& made) { return made.name == sql->name; })) {
      // Only names are compared, so the first index keeps its own columns and flags whatever the
      // later one holds.
      continue;
    }
    indexes.push_back(std::move(*sql));
  }
  return indexes;
}

}  // namespace plivex::generator::tables
