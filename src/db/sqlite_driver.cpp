// The SQLite client: one database file per connection, opened as a plain
// file name (not a URI, so a "?" in the path adds no option).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "base/format.h"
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

// Pragmas whose setting belongs to the process, not to the session: every
// later session of the program (of every connection) would get it, and
// closing the session does not end it. The directories for temporary and
// data files, and the heap limits of the whole library.
constexpr std::string_view kProcessPragmas[] = {"TEMP_STORE_DIRECTORY", "DATA_STORE_DIRECTORY", "SOFT_HEAP_LIMIT",
                                                "HARD_HEAP_LIMIT"};

bool NamesProcessPragma(std::span<const std::string> words) {
  return std::ranges::any_of(words, [](const std::string& word) {
    return std::ranges::find(kProcessPragmas, word) != std::end(kProcessPragmas);
  });
}

// Whether a statement sets one of kProcessPragmas: its name, after an
// optional schema, in whatever quotes SQLite takes a name in, with a value
// ("=" or "(" anywhere in the statement). SQLite sets these while it
// prepares the statement, so an EXPLAIN before it sets them too.
bool StatementSetsProcessPragma(std::string_view statement) {
  const std::vector<std::string> tokens = StatementTokens(Engine::kSQLite, statement);
  std::size_t at = 0;
  if (at < tokens.size() && tokens[at] == "EXPLAIN") ++at;
  if (at + 1 < tokens.size() && tokens[at] == "QUERY" && tokens[at + 1] == "PLAN") at += 2;
  if (at >= tokens.size() || tokens[at] != "PRAGMA") return false;
  std::size_t name = at + 1;
  if (name + 2 < tokens.size() && tokens[name + 1] == ".") name += 2;
  if (name >= tokens.size() || !NamesProcessPragma(std::span(tokens).subspan(name, 1))) return false;
  return std::ranges::any_of(std::span(tokens).subspan(name + 1),
                             [](const std::string& token) { return token == "=" || token == "("; });
}

// Whether a statement of the text sets one of kProcessPragmas. A text that
// cannot be split is looked at as a whole.
bool SetsProcessPragma(std::string_view sql) {
  // Most texts name no pragma at all: they are not read statement by
  // statement (a pasted dump may hold many thousands).
  const std::string_view pragma = "pragma";
  const auto found = std::ranges::search(sql, pragma, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
  if (found.empty()) return false;
  const std::optional<std::vector<StatementSpan>> statements = SplitStatements(Engine::kSQLite, sql);
  if (!statements) {
    const std::vector<std::string> words = UpperWords(sql);
    return std::ranges::find(words, "PRAGMA") != words.end() && NamesProcessPragma(words);
  }
  return std::ranges::any_of(*statements, [sql](const StatementSpan& statement) {
    return StatementSetsProcessPragma(sql.substr(statement.begin, statement.end - statement.begin));
  });
}

// How long after the text's deadline it stops between two statements by
// itself: the pool's cancellation normally comes first and says what
// happened, but an interruption that falls between two statements is
// forgotten by the next one SQLite starts.
constexpr std::chrono::milliseconds kStopGrace{250};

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
    if (SetsProcessPragma(sql)) {
      script.error = Error(
          "this PRAGMA cannot be set from the console: it changes the whole program, every later session of every "
          "connection, not only this one",
          ErrorKind::kInvalid);
      return script;
    }
    using SteadyClock = std::chrono::steady_clock;
    const std::optional<SteadyClock::time_point> stop =
        options.time_limit ? std::optional(SteadyClock::now() + *options.time_limit + kStopGrace) : std::nullopt;
    // Our transaction, until the text takes it over with a BEGIN or a
    // SAVEPOINT of its own (what ran before then belongs to that one, as on
    // PostgreSQL) or ends it with its own COMMIT or ROLLBACK.
    bool ours = false;
    // SQLite copies a text that does not end in a NUL before preparing its
    // first statement: handed the rest of a long text at every statement,
    // that is the square of its length. This copy ends in one, and its
    // length is given with it.
    const std::string whole(sql);
    const char* next = whole.c_str();
    const char* end = next + whole.size();
    while (next < end) {
      if (stop && SteadyClock::now() >= *stop) {
        script.error = Error("interrupted", ErrorKind::kCancelled);
        break;
      }
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      if (sqlite3_prepare_v2(db_, next, static_cast<int>(end - next) + 1, &stmt, &tail) != SQLITE_OK) {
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
  // SQLite opens a private database of the session's own for these, new
  // and empty at every dial and gone when the session closes: what a text
  // made would vanish before the next request, while every answer said it
  // went through.
  if (params.host.empty()) {
    return Fail("no database file given: fill in the connection's \"Database file\" with the path of the SQLite file");
  }
  if (params.host == ":memory:") {
    return Fail(
        "\":memory:\" cannot be browsed: SQLite would give every session of the browser a new, empty database, gone "
        "after each request; give the path of a database file");
  }
  sqlite3* db = nullptr;
  // The file must be there: a mistyped path is an error, not a new empty
  // database that seems to have lost every table.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(params.host.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    std::error_code ignored;
    const bool missing = (sqlite3_errcode(db) & 0xff) == SQLITE_CANTOPEN && !params.host.empty() &&
                         !std::filesystem::exists(params.host, ignored);
    Error error(db == nullptr ? "out of memory"
                : missing     ? fmt::format("database file {} does not exist", Quote(params.host))
                              : sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return Fail(std::move(error));
  }
  // Several pooled connections may write the same file; wait for a lock
  // instead of failing at once.
  sqlite3_busy_timeout(db, 5000);
  // Foreign keys are enforced, their ON DELETE and ON UPDATE actions
  // followed, as the application's own connections do (Laravel turns them
  // on for SQLite): a row deleted in the grid takes its dependants with it
  // or is refused, rather than leaving them pointing at nothing.
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Error error(sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return Fail(std::move(error));
  }
  return std::make_unique<SqliteConnection>(db);
}

}  // namespace plivex::db
