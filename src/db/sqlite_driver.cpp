// The SQLite client: one database file per connection, opened as a plain
// file name (not a URI, so a "?" in the path adds no option).

#include <sqlite3.h>

#include <fmt/format.h>

#include "base/unicode.h"
#include "db/driver_internal.h"
#include "db/sql_text.h"
#include "db/value.h"

namespace plivex::db {
namespace {

// A failed statement's kind by SQLite's primary result code. SQLITE_ERROR
// is what SQLite answers a statement it cannot run (syntax, no such table
// or column); SQLITE_BUSY comes once the busy wait for another
// connection's lock has run out.
ErrorKind KindOf(int code) {
  switch (code & 0xff) {
    case SQLITE_ERROR:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
      return ErrorKind::kInvalid;
    case SQLITE_INTERRUPT:
      return ErrorKind::kCancelled;
    case SQLITE_BUSY:
      return ErrorKind::kTimeout;
    default:
      return ErrorKind::kOther;
  }
}

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  using Connection::Execute;
  Result<ResultSet> Execute(std::string_view sql, std::span<const Param> params,
                            const ScriptOptions& limits) override {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
      return Fail(LastError());
    }
    if (stmt == nullptr) return ResultSet{};
    if (sqlite3_bind_parameter_count(stmt) != static_cast<int>(params.size())) {
      sqlite3_finalize(stmt);
      return Fail(fmt::format("expected {} arguments, got {}", sqlite3_bind_parameter_count(stmt), params.size()));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      const int rc = params[i] ? sqlite3_bind_text64(stmt, index, params[i]->data(), params[i]->size(),
                                                     SQLITE_TRANSIENT, SQLITE_UTF8)
                               : sqlite3_bind_null(stmt, index);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return Fail(LastError());
      }
    }
    return Step(stmt, limits);
  }

  ScriptResult ExecuteScript(std::string_view sql, const ScriptOptions& options) override {
    ScriptResult script;
    // Our transaction, until the text takes it over with a BEGIN or a
    // SAVEPOINT of its own (what ran before then belongs to that one, as on
    // PostgreSQL) or ends it with its own COMMIT or ROLLBACK.
    bool ours = false;
    const char* next = sql.data();
    const char* end = sql.data() + sql.size();
    while (next < end) {
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next), &stmt, &tail) != SQLITE_OK) {
        script.error = LastError();
        break;
      }
      const std::string_view text(next, static_cast<std::size_t>(tail - next));
      next = tail;
      if (stmt == nullptr) continue;  // only white space or a comment
      if (options.one_transaction) {
        const std::optional<std::vector<StatementSpan>> spans = SplitStatements(Engine::kSQLite, text);
        const std::string word =
            spans && !spans->empty() ? LeadingKeyword(text.substr(spans->front().begin)) : std::string();
        const bool begin = word == "BEGIN";
        // A SAVEPOINT outside a transaction opens one, as BEGIN does; inside
        // ours it hands ours over to the text, which must end it itself.
        const bool savepoint = word == "SAVEPOINT";
        if (begin && ours) {
          sqlite3_finalize(stmt);
          script.results.emplace_back();
          ours = false;
          continue;
        }
        if (savepoint) ours = false;
        if (!begin && !savepoint && !ours && sqlite3_get_autocommit(db_) != 0) {
          if (Status begun = Exec("BEGIN"); !begun) {
            sqlite3_finalize(stmt);
            script.error = begun.error();
            break;
          }
          ours = true;
        }
      }
      Result<ResultSet> result = Step(stmt, options);
      if (!result) {
        script.error = result.error();
        break;
      }
      AddResult(script, std::move(*result));
      if (sqlite3_get_autocommit(db_) != 0) ours = false;
    }
    if (ours && !script.error) {
      if (Status committed = Exec("COMMIT"); !committed) script.error = committed.error();
    }
    // Some errors (a full disk, say) make SQLite roll back by itself.
    if (ours && script.error) script.rolled_back = Exec("ROLLBACK") || sqlite3_get_autocommit(db_) != 0;
    return script;
  }

  // The file is opened lazily; reading the catalogue proves it is a database.
  Status Ping() override {
    Result<ResultSet> result = Execute("SELECT count(*) FROM sqlite_master", {});
    if (!result) return Fail(result.error());
    return {};
  }

  bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  Status Rollback() override { return Exec("ROLLBACK"); }

  // A text can leave a connection with temporary tables, attached
  // databases, pragmas (locking mode, query_only, foreign keys) and more,
  // and opening the file again costs less than undoing each: the session is
  // closed instead.
  bool Reset() override { return false; }

  void Cancel() override { sqlite3_interrupt(db_); }
  bool Broken() const override { return false; }

 private:
  Error LastError() const { return Error(sqlite3_errmsg(db_), KindOf(sqlite3_extended_errcode(db_))); }

  Status Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(LastError());
    return {};
  }

  // Runs the prepared statement to its end, or until it shows a row past
  // the limits, and finalizes it.
  Result<ResultSet> Step(sqlite3_stmt* stmt, const ScriptOptions& limits) {
    ResultSet result;
    const int count = sqlite3_column_count(stmt);
    result.has_rows = count > 0;
    std::vector<std::string> decltypes;
    for (int i = 0; i < count; ++i) {
      result.columns.emplace_back(sqlite3_column_name(stmt, i));
      const char* declared = sqlite3_column_decltype(stmt, i);
      decltypes.push_back(declared == nullptr ? "" : ToLower(declared));
    }
    const sqlite3_int64 changes_before = sqlite3_total_changes64(db_);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::vector<json::Value> row;
      row.reserve(count);
      for (int i = 0; i < count; ++i) row.push_back(Cell(stmt, i, decltypes[i]));
      if (!KeepRow(result, std::move(row), limits)) break;
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
      Error error = LastError();
      sqlite3_finalize(stmt);
      return Fail(std::move(error));
    }
    sqlite3_finalize(stmt);
    if (!result.has_rows) result.affected = sqlite3_total_changes64(db_) - changes_before;
    return result;
  }

  static json::Value Cell(sqlite3_stmt* stmt, int i, std::string_view declared) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        if (declared == "boolean") return json::Value(sqlite3_column_int64(stmt, i) != 0);
        return IntegerValue(sqlite3_column_int64(stmt, i));
      case SQLITE_FLOAT:
        return DoubleValue(sqlite3_column_double(stmt, i));
      case SQLITE_TEXT: {
        std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                              static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
        if (declared == "date" || declared == "datetime" || declared == "timestamp") {
          if (std::optional<std::string> time = RFC3339(text)) return json::Value(std::move(*time));
        }
        return json::Value(text);
      }
      case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt, i);
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
        return json::Value(Base64(std::string_view(static_cast<const char*>(data), data == nullptr ? 0 : size)));
      }
      default:
        return json::Value(nullptr);
    }
  }

  sqlite3* db_;
};

}  // namespace

Result<std::unique_ptr<Connection>> DialSQLite(const ConnectParams& params) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(params.host.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    Error error(db == nullptr ? "out of memory" : sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return Fail(std::move(error));
  }
  // Several pooled connections may write the same file; wait for a lock
  // instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  return std::make_unique<SqliteConnection>(db);
}

}  // namespace plivex::db
