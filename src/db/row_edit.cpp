#include "db/row_edit.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/format.h"
#include "base/unicode.h"
#include "db/manager.h"
#include "db/statement.h"
#include "db/value.h"
#include "dialect/dialect.h"

namespace plivex::db {
namespace {

constexpr std::chrono::milliseconds kEditLimit = std::chrono::seconds(10);

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// The statements of one edit: quoted names, placeholders and the values
// bound to them, in order.
class Statement {
 public:
  Statement(const Pool& pool, std::span<const ColumnInfo> columns) : pool_(pool), columns_(columns) {}

  // The column as the catalogue spells it.
  Result<const ColumnInfo*> Column(std::string_view name) const {
    std::vector<std::string> names;
    for (const ColumnInfo& column : columns_) names.push_back(column.name);
    Result<std::string> resolved = ResolveIdentifier(name, names);
    if (!resolved) return Fail(resolved.error());
    for (const ColumnInfo& column : columns_) {
      if (column.name == *resolved) return &column;
    }
    return Fail(fmt::format("identifier {} is not in the allowed set", Quote(name)), ErrorKind::kInvalid);
  }

  std::string Quoted(std::string_view name) const { return dialect::QuoteIdentifier(name, pool_.dialect()); }
  std::string Table(std::string_view table) const { return QualifiedTable(pool_, table); }

  // Binds the value for the column and gives the expression that stands
  // for it: bytes of a binary column reach the engine as bytes, whatever
  // the client library makes of a bound text.
  Result<std::string> Bind(const ColumnInfo& column, const Param& value) {
    Param bound = value;
    bool bytes = false;
    if (column.binary && value) {
      std::optional<std::string> decoded = FromBase64(*value);
      if (!decoded) {
        return Fail(fmt::format("the value for {} is not base64: the bytes of a binary column are sent as base64",
                                Quote(column.name)),
                    ErrorKind::kInvalid);
      }
      bound = std::move(decoded);
      bytes = true;
    }
    const dialect::Dialect& dialect = pool_.dialect();
    if (!bytes) {
      params_.push_back(std::move(bound));
      return dialect::Placeholder(dialect, static_cast<int>(params_.size()));
    }
    switch (pool_.engine()) {
      case Engine::kPostgreSQL:
        params_.push_back(Hex(*bound));
        return fmt::format("decode({}, 'hex')", dialect::Placeholder(dialect, static_cast<int>(params_.size())));
      case Engine::kMySQL:
      case Engine::kMariaDB:
        params_.push_back(Hex(*bound));
        // A BIT column compares as a number, which a byte string is not
        // (it would match no row as a key); as a number its bits land the
        // same when assigned.
        if (ToLower(column.type).starts_with("bit")) {
          return fmt::format("CAST(CONV({}, 16, 10) AS UNSIGNED)",
                             dialect::Placeholder(dialect, static_cast<int>(params_.size())));
        }
        return fmt::format("UNHEX({})", dialect::Placeholder(dialect, static_cast<int>(params_.size())));
      case Engine::kSQLite:
      case Engine::kOther:
        // SQLite keeps a bound text's bytes as they are; the cast makes
        // them a BLOB rather than a TEXT value.
        params_.push_back(std::move(bound));
        return fmt::format("CAST({} AS BLOB)", dialect::Placeholder(dialect, static_cast<int>(params_.size())));
    }
    return Fail("unreachable");
  }

  // "a=?, b=?" or "a=? AND b=?" for the values, each column resolved and
  // bound.
  Result<std::string> Pairs(const RowValues& values, std::string_view separator) {
    std::vector<std::string> parts;
    for (const auto& [name, value] : values) {
      Result<const ColumnInfo*> column = Column(name);
      if (!column) return Fail(column.error());
      Result<std::string> placeholder = Bind(**column, value);
      if (!placeholder) return Fail(placeholder.error());
      parts.push_back(Quoted((*column)->name) + "=" + *placeholder);
    }
    return fmt::format("{}", fmt::join(parts, separator));
  }

  std::span<const Param> params() const { return params_; }

 private:
  const Pool& pool_;
  std::span<const ColumnInfo> columns_;
  std::vector<Param> params_;
};

// The WHERE condition that addresses the one row `key` names: every column
// of the table's row key, and no other.
Result<std::string> KeyCondition(Pool& pool, std::string_view table, std::span<const ColumnInfo> columns,
                                 const RowValues& key, Statement& statement) {
  Result<RowKey> row_key = RowKeyOf(pool, table, columns);
  if (!row_key) return Fail(row_key.error());
  if (row_key->columns.empty()) return Fail(row_key->read_only, ErrorKind::kInvalid);
  std::vector<std::string> named;
  for (const auto& [name, value] : key) {
    Result<const ColumnInfo*> column = statement.Column(name);
    if (!column) return Fail(column.error());
    named.push_back((*column)->name);
  }
  std::vector<std::string> wanted = row_key->columns;
  std::ranges::sort(named);
  std::ranges::sort(wanted);
  if (named != wanted) {
    return Fail(fmt::format("a row of {} is addressed by its key ({}) and by no other column",
                            table, fmt::join(row_key->columns, ", ")),
                ErrorKind::kInvalid);
  }
  return statement.Pairs(key, " AND ");
}

}  // namespace

Result<RowKey> RowKeyOf(Pool& pool, std::string_view table, std::span<const ColumnInfo> columns) {
  RowKey key;
  for (const ColumnInfo& column : columns) {
    if (column.primary_key) key.columns.push_back(column.name);
  }
  if (!key.columns.empty()) return key;
  Result<std::vector<IndexInfo>> indexes = GetIndexes(pool, table);
  if (!indexes) return Fail(indexes.error());
  auto not_null = [&columns](std::string_view name) {
    return std::ranges::any_of(columns, [&](const ColumnInfo& c) { return c.name == name && !c.nullable; });
  };
  for (const IndexInfo& index : *indexes) {
    if (!index.unique || index.partial || index.columns.empty() || !std::ranges::all_of(index.columns, not_null)) {
      continue;
    }
    key.columns = index.columns;
    return key;
  }
  key.read_only = fmt::format(
      "{} has no primary key and no unique key of NOT NULL columns: nothing tells its rows apart, so the grid "
      "only shows them",
      table);
  return key;
}

Result<std::int64_t> InsertRow(Pool& pool, std::string_view table, const RowValues& values,
                               std::span<const ColumnInfo> columns) {
  if (values.empty()) return Fail("no data provided for insert", ErrorKind::kInvalid);
  Statement statement(pool, columns);
  std::vector<std::string> names, placeholders;
  for (const auto& [name, value] : values) {
    Result<const ColumnInfo*> column = statement.Column(name);
    if (!column) return Fail(column.error());
    Result<std::string> placeholder = statement.Bind(**column, value);
    if (!placeholder) return Fail(placeholder.error());
    names.push_back(statement.Quoted((*column)->name));
    placeholders.push_back(std::move(*placeholder));
  }
  Result<ResultSet> result = RunStatement(pool, kEditLimit,
                                          fmt::format("INSERT INTO {} ({}) VALUES ({})", statement.Table(table),
                                                      fmt::join(names, ", "), fmt::join(placeholders, ", ")),
                                          statement.params());
  if (!result) return Fail(result.error());
  return result->affected;
}

Result<std::int64_t> UpdateRow(Pool& pool, std::string_view table, const RowValues& key, const RowValues& values,
                               std::span<const ColumnInfo> columns) {
  if (values.empty()) return Fail("no data provided for update", ErrorKind::kInvalid);
  Statement statement(pool, columns);
  Result<std::string> assignments = statement.Pairs(values, ", ");
  if (!assignments) return Fail(assignments.error());
  Result<std::string> where = KeyCondition(pool, table, columns, key, statement);
  if (!where) return Fail(where.error());
  return EditOneRow(pool, fmt::format("UPDATE {} SET {} WHERE {}", statement.Table(table), *assignments, *where),
                    statement.params());
}

Result<std::int64_t> DeleteRow(Pool& pool, std::string_view table, const RowValues& key,
                               std::span<const ColumnInfo> columns) {
  Statement statement(pool, columns);
  Result<std::string> where = KeyCondition(pool, table, columns, key, statement);
  if (!where) return Fail(where.error());
  return EditOneRow(pool, fmt::format("DELETE FROM {} WHERE {}", statement.Table(table), *where), statement.params());
}

Result<std::int64_t> EditOneRow(Pool& pool, std::string_view sql, std::span<const Param> params) {
  std::int64_t touched = 0;
  Status status = pool.Run(Clock::now() + kEditLimit, kEditLimit, [&](Connection& conn) -> Status {
    if (Result<ResultSet> begun = conn.Execute("BEGIN", {}); !begun) return Fail(begun.error());
    Result<ResultSet> result = conn.Execute(sql, params);
    // A failed statement's transaction is rolled back as the session goes
    // back to the pool.
    if (!result) return Fail(result.error());
    touched = result->affected;
    if (pool.engine() == Engine::kSQLite) {
      // The session's count of changes also holds the rows a foreign key's
      // action or a trigger changed; the statement's own rows are these.
      Result<ResultSet> own = conn.Execute("SELECT changes()", {});
      if (!own) return Fail(own.error());
      touched = own->rows.empty() ? 0 : CellInt(own->rows[0][0]);
    }
    if (touched > 1) return conn.Rollback();
    if (Result<ResultSet> committed = conn.Execute("COMMIT", {}); !committed) return Fail(committed.error());
    return {};
  });
  if (!status) return Fail(SanitizeDBError(status.error()));
  if (touched > 1) {
    return Fail(fmt::format("the edit would change {} rows, not one; nothing was changed", touched),
                ErrorKind::kConflict);
  }
  return touched;
}

}  // namespace plivex::db
