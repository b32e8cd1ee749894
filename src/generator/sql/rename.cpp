#include "generator/sql/rename.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "generator/sql/text.h"

namespace plivex::generator::sql {
namespace {

using dialect::QuoteIdentifier;

// The name the index had under the old table name: derived names follow
// the table, given ones stay.
std::string OldIndexName(std::string_view from, std::string_view to, const SqlIndex& index) {
  for (bool unique_suffix : {false, true}) {
    if (index.name == IndexName(to, index.columns, "", unique_suffix)) {
      return IndexName(from, index.columns, "", unique_suffix);
    }
  }
  return index.name;
}

std::string RenameIndex(std::string_view table, std::string_view from, std::string_view to,
                        const dialect::Dialect& dialect) {
  if (dialect.postgres()) {
    return fmt::format("ALTER INDEX IF EXISTS {} RENAME TO {};", QuoteIdentifier(from, dialect),
                       QuoteIdentifier(to, dialect));
  }
  return fmt::format("ALTER TABLE {} RENAME INDEX {} TO {};", QuoteIdentifier(table, dialect),
                     QuoteIdentifier(from, dialect), QuoteIdentifier(to, dialect));
}

}  // namespace

SqlFile GenerateRenameTableSQL(std::string_view from, const SqlTable& table, const dialect::Dialect& dialect,
                               int number) {
  const std::string& to = table.name;
  std::vector<std::string> up = {
      fmt::format("ALTER TABLE {} RENAME TO {};", QuoteIdentifier(from, dialect), QuoteIdentifier(to, dialect))};
  if (dialect.postgres()) {
    up.push_back(RenameIndex(to, std::string(from) + "_pkey", to + "_pkey", dialect));
    for (const SqlColumn& column : table.columns) {
      if (!column.unique) continue;
      up.push_back(RenameIndex(to, PostgresConstraintName(from, column.name, "key"),
                               PostgresConstraintName(to, column.name, "key"), dialect));
    }
  }
  for (const SqlIndex& index : table.indexes) {
    const std::string old_name = OldIndexName(from, to, index);
    if (old_name == index.name) continue;
    if (dialect.sqlite()) {
      up.push_back(fmt::format("DROP INDEX IF EXISTS {};", QuoteIdentifier(old_name, dialect)));
      up.push_back(FormatIndex(to, index, dialect));
    } else {
      up.push_back(RenameIndex(to, old_name, index.name, dialect));
    }
  }
  if (!dialect.sqlite()) {
    for (const SqlForeignKey& key : table.foreign_keys) {
      const std::string old_name = ForeignKeyName(from, key.column);
      if (old_name == key.name) continue;
      if (dialect.postgres()) {
        up.push_back(fmt::format("ALTER TABLE {} RENAME CONSTRAINT {} TO {};", QuoteIdentifier(to, dialect),
                                 QuoteIdentifier(old_name, dialect), QuoteIdentifier(key.name, dialect)));
      } else {
        up.push_back(FormatDropForeignKey(to, dialect, old_name));
        up.push_back(FormatAddForeignKey(to, dialect, key));
      }
    }
  }
  return SqlFile{.file_name = fmt::format("{}_rename_{}.sql", FileNumber(number), from),
                 .content = MigrationFileText(fmt::format("-- Migration: Rename {} table to {}", from, to), up,
                                              {fmt::format("-- (Rename {} back to {})", to, from)})};
}

}  // namespace plivex::generator::sql
