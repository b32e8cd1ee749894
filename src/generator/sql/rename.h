#pragma once

// The SQL file that renames a table in place, rows and all, with the index
// and key names derived from its old name (tables::TableRenames decides
// which tables).

#include <string_view>

#include "dialect/dialect.h"
#include "generator/sql/alter.h"
#include "generator/sql/table.h"

namespace plivex::generator::sql {

// Renames `from` to the table's name, then the names built from `from` to
// those the table has now: its indexes (SQLite, which cannot rename one,
// drops and creates it), and its foreign keys (MySQL, which cannot rename
// one, drops and adds it; SQLite keeps no key names), and PostgreSQL's own
// names of the primary key and unique columns.
SqlFile GenerateRenameTableSQL(std::string_view from, const SqlTable& table, const dialect::Dialect& dialect,
                               int number);

// The table as it is under the name `name`: the index and key names derived
// from its name follow it, given ones stay.
SqlTable NamedAs(const SqlTable& table, std::string_view name);

}  // namespace plivex::generator::sql
