/*
 * Builds the migration that renames a table in place, as one list of statements for up and one for
 * down. Index and key names are not stored with their origin, so the code works out whether a name
 * was derived by deriving it again from the table's name and comparing. The down list comes from
 * the same statement builder with the roles swapped: the table is first recast under its old name,
 * then renamed from the new one.
 */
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
  // An index does not record which suffix form its name took, so both are tried, and the form that
  // matches is the one used with the old table name.
  for (bool unique_suffix : {false, true}) {
    if (index.name == IndexName(to, index.columns, "", unique_suffix)) {
      return IndexName(from, index.columns, "", unique_suffix);
    }
  }
  return index.name;
}

// The statements that give the table's index `from` the name of `index`.
std::vector<std::string> RenameIndex(std::string_view table, std::string_view from, const SqlIndex& index,
                                     const dialect::Dialect& dialect) {
  switch (dialect.rules().index_rename) {
    case dialect::IndexRename::kAlterIndex:
      return {fmt::format("ALTER INDEX IF EXISTS {} RENAME TO {};", QuoteIdentifier(from, dialect),
                          QuoteIdentifier(index.name, dialect))};
    case dialect::IndexRename::kAlterTable:
      return {fmt::format("ALTER TABLE {} RENAME INDEX {} TO {};", QuoteIdentifier(table, dialect),
                          QuoteIdentifier(from, dialect), QuoteIdentifier(index.name, dialect))};
    case dialect::IndexRename::kRecreate:
      // The new index is built whole from its definition, so `index` must carry its columns here;
      // the other two forms read only its name.
      return {fmt::format("DROP INDEX IF EXISTS {};", QuoteIdentifier(from, dialect)),
              FormatIndex(table, index, dialect)};
  }
  return {};
}

}  // namespace

SqlTable NamedAs(const SqlTable& table, std::string_view from) {
  SqlTable named = table;
  named.name = std::string(from);
  // Derivation goes by table.name, because named.name already holds `from`.
  for (SqlIndex& index : named.indexes) index.name = OldIndexName(from, table.name, index);
  for (SqlForeignKey& key : named.foreign_keys) {
    if (key.name == ForeignKeyName(table.name, key.column)) key.name = ForeignKeyName(from, key.column);
  }
  return named;
}

namespace {

// The statements that rename `from` to the table's name, with the names
// built from it.
std::vector<std::string> RenameStatements(std::string_view from, const SqlTable& table,
                                          const dialect::Dialect& dialect) {
  const std::string& to = table.name;
  // Comes first: the later statements address the table as `to`, which exists only after this one
  // has run.
  std::vector<std::string> up = {
      fmt::format("ALTER TABLE {} RENAME TO {};", QuoteIdentifier(from, dialect), QuoteIdentifier(to, dialect))};
  auto append = [&up](std::vector<std::string> statements) {
    for (std::string& statement : statements) up.push_back(std::move(statement));
  };
  // The primary key's and the unique columns' constraints named after the
  // table (PostgreSQL's "<table>_pkey", "<table>_<column>_key").
  if (dialect.rules().table_named_constraints) {
    // These entries hold just a name, which is enough where the index is renamed by ALTER INDEX.
    // Going from posts to articles, posts_pkey becomes articles_pkey, and a unique email column's
    // posts_email_key becomes articles_email_key.
    append(RenameIndex(to, std::string(from) + "_pkey", SqlIndex{.name = to + "_pkey"}, dialect));
    for (const SqlColumn& column : table.columns) {
      if (!column.unique) continue;
      append(RenameIndex(to, PostgresConstraintName(from, column.name, "key"),
                         SqlIndex{.name = PostgresConstraintName(to, column.name, "key")}, dialect));
    }
  }
  for (const SqlIndex& index : table.indexes) {
    const std::string old_name = OldIndexName(from, to, index);
    // A given name comes back unchanged, so its index needs no statement.
    if (old_name == index.name) continue;
    append(RenameIndex(to, old_name, index, dialect));
  }
  for (const SqlForeignKey& key : table.foreign_keys) {
    const std::string old_name = ForeignKeyName(from, key.column);
    if (old_name == key.name) continue;
    switch (dialect.rules().key_rename) {
      case dialect::KeyRename::kRenameConstraint:
        up.push_back(fmt::format("ALTER TABLE {} RENAME CONSTRAINT {} TO {};", QuoteIdentifier(to, dialect),
                                 QuoteIdentifier(old_name, dialect), QuoteIdentifier(key.name, dialect)));
        break;
      case dialect::KeyRename::kDropAndAdd:
        // The drop names the key as the old table had it; the add then writes the full definition
        // under the new name.
        up.push_back(FormatDropForeignKey(to, dialect, old_name));
        up.push_back(FormatAddForeignKey(to, dialect, key));
        break;
      case dialect::KeyRename::kNone:
        break;
    }
  }
  return up;
}

}  // namespace

SqlFile GenerateRenameTableSQL(std::string_view from, const SqlTable& table, const dialect::Dialect& dialect,
                               int number) {
  std::vector<std::string> down;
  // For posts renamed to articles, this yields the statements from articles back to posts, each
  // added as a comment so that running the file applies only the up part.
  for (const std::string& statement : RenameStatements(table.name, NamedAs(table, from), dialect)) {
    down.push_back("-- " + statement);
  }
  // The file name carries the old table name, not the new one.
  return SqlFile{.file_name = fmt::format("{}_rename_{}.sql", FileNumber(number), from),
                 .content = MigrationFileText(fmt::format("-- Migration: Rename {} table to {}", from, table.name),
                                              RenameStatements(from, table, dialect), down)};
}

}  // namespace plivex::generator::sql
