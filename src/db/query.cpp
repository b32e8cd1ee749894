#include "db/query.h"

#include <algorithm>
#include <array>
#include <future>
#include <set>

#include <fmt/format.h>

#include "base/format.h"
#include "base/unicode.h"
#include "db/catalog.h"
#include "db/manager.h"
#include "db/sql_text.h"
#include "dialect/dialect.h"
#include "db/statement.h"
#include "dialect/dialect.h"

namespace plivex::db {
namespace {

constexpr std::chrono::milliseconds kRowLimit = std::chrono::seconds(10);

constexpr std::array<std::string_view, 10> kFilterOperators = {
    "=", "!=", ">", "<", ">=", "<=", "like", "not like", "is null", "is not null"};

json::Value RowObject(const std::vector<std::string>& columns, std::vector<json::Value>& cells) {
  json::Object row = json::Object::Map();
  for (std::size_t i = 0; i < columns.size(); ++i) row.Set(columns[i], std::move(cells[i]));
  return json::Value(std::move(row));
}

// The result's column names made unique, so that a row object keeps every
// column: a name met again gets " (2)", " (3)", ... (the first number that
// names no other column of the result).
void NameColumnsApart(std::vector<std::string>& columns) {
  std::set<std::string, std::less<>> taken(columns.begin(), columns.end());
  std::set<std::string, std::less<>> seen;
  for (std::string& column : columns) {
    if (seen.insert(column).second) continue;
    std::string unique;
    for (int n = 2; taken.contains(unique = fmt::format("{} ({})", column, n)); ++n) {
    }
    taken.insert(unique);
    seen.insert(unique);
    column = std::move(unique);
  }
}

// The rows as row objects; the result keeps the column names they use.
std::vector<json::Value> RowObjects(ResultSet& result) {
  NameColumnsApart(result.columns);
  std::vector<json::Value> rows;
  rows.reserve(result.rows.size());
  for (auto& cells : result.rows) rows.push_back(RowObject(result.columns, cells));
  return rows;
}

// What the answer to a failed text of several statements says about the
// statements that went through before the failure: nothing of them stays
// when the text's transaction was rolled back, unless the engine reported
// that some of it stayed, one of them was transaction control of the text's
// own (or a SET, which may turn autocommit on) or, on MariaDB, something
// other than reading and changing rows, which MariaDB commits at once. Where
// that cannot be told, it says nothing. A statement is known by its first
// word as the engine reads it (past comments; MariaDB runs the text of a
// /*!...*/ comment as code).
std::string RollbackNote(Engine engine, std::string_view text, const std::vector<StatementSpan>& statements,
                         const ScriptResult& script) {
  static constexpr std::string_view kControl[] = {"BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT", "SAVEPOINT",
                                                  "RELEASE", "SET"};
  static constexpr std::string_view kRowWork[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "REPLACE", "WITH",
                                                  "VALUES", "TABLE", "SHOW", "DESCRIBE", "DESC", "EXPLAIN"};
  // MariaDB commits what went before a CREATE, DROP and the like even when
  // that then fails (though not when it does not parse).
  static constexpr std::string_view kCommitFirst[] = {"CREATE", "ALTER",   "DROP",     "RENAME", "TRUNCATE",
                                                      "GRANT",  "REVOKE",  "LOCK",     "UNLOCK", "ANALYZE",
                                                      "OPTIMIZE", "REPAIR", "FLUSH",   "LOAD",   "INSTALL",
                                                      "UNINSTALL", "CALL"};
  constexpr const char* kNothingApplied = "\nNothing of the text was applied.";
  constexpr const char* kPartly =
      "\nThe text was rolled back, except what MariaDB had committed of it: a statement it commits at once (CREATE, "
      "ALTER, DROP and the like) commits what went before it, also when it then fails, and writes to tables without "
      "transactions stay.";
  auto among = [](std::span<const std::string_view> words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
  };
  auto first_word = [&](const StatementSpan& statement) {
    const std::vector<std::string> words =
        StatementWords(engine, text.substr(statement.begin, statement.end - statement.begin));
    return words.empty() ? std::string() : words[0];
  };
  const bool commits_at_once = !dialect::RulesOf(engine).transactional_ddl;
  const bool compound = std::ranges::any_of(statements, [&](const StatementSpan& statement) {
    return StartsCompoundStatement(engine, text.substr(statement.begin, statement.end - statement.begin));
  });
  const std::size_t ran = script.results.size();
  if (compound) {
    // The server ran a compound statement as one, so what ran cannot be
    // told apart by its results: every statement of the text counts.
    if (!script.rolled_back) return "";
    bool committed_at_once = false;
    for (const StatementSpan& statement : statements) {
      const std::string word = first_word(statement);
      // Where a compound statement begins and ends, BEGIN and END are its
      // own, not transaction control.
      const bool block = word == "END" || (word == "BEGIN" && StartsCompoundStatement(
                                                                  engine, text.substr(statement.begin,
                                                                                      statement.end - statement.begin)));
      if (!block && among(kControl, word)) return "";
      if (commits_at_once && among(kCommitFirst, word)) committed_at_once = true;
    }
    return committed_at_once || script.kept ? kPartly : kNothingApplied;
  }
  if (ran == 0) return kNothingApplied;
  if (!script.rolled_back || ran > statements.size()) return "";
  bool committed_at_once = false;
  for (std::size_t i = 0; i <= ran && i < statements.size(); ++i) {
    const std::string word = first_word(statements[i]);
    if (among(kControl, word)) return "";
    if (commits_at_once && (i < ran ? !among(kRowWork, word) : among(kCommitFirst, word))) committed_at_once = true;
  }
  return committed_at_once || script.kept ? kPartly : kNothingApplied;
}

// Words after which a LIMIT clause at the end of a SELECT may be out of
// place or change what the text does: a row count of the text's own (LIMIT,
// OFFSET, FETCH), a locking clause (FOR UPDATE, FOR SHARE, LOCK IN SHARE
// MODE, which MariaDB takes only after a LIMIT; FOR also starts its FOR
// SYSTEM_TIME), INTO (a new table or a file would get only the limit's rows)
// and MariaDB's PROCEDURE.
constexpr std::string_view kClauseWords[] = {"LIMIT", "OFFSET", "FETCH", "FOR", "LOCK", "INTO", "PROCEDURE"};

// Whether a text of one statement can also carry the row limit itself, so
// that the engine computes no more rows than are kept. Only where the
// clause is certainly valid on every engine: a plain SELECT in which none of
// kClauseWords stands as a word anywhere, also in a name, a string or a
// comment (where it costs only the engine's saving, never the text). Every
// other result is cut as it streams in all the same.
bool TakesLimitClause(std::string_view sql) {
  if (LeadingKeyword(sql) != "SELECT") return false;
  for (const std::string& word : UpperWords(sql)) {
    if (std::ranges::find(kClauseWords, word) != std::end(kClauseWords)) return false;
  }
  return true;
}

}  // namespace

Result<WhereClause> BuildWhereClause(const dialect::Dialect& dialect, std::span<const Filter> filters,
                                     std::span<const std::string> allowed) {
  WhereClause where;
  std::vector<std::string> conditions;
  for (const Filter& filter : filters) {
    Result<std::string> column = ResolveIdentifier(filter.col, allowed);
    if (!column) return Fail(Error::Wrap("invalid filter column", column.error(), ErrorKind::kInvalid));
    const std::string op = ToLower(TrimSpace(filter.op));
    if (std::find(kFilterOperators.begin(), kFilterOperators.end(), op) == kFilterOperators.end()) {
      return Fail(fmt::format("invalid filter operator {}", Quote(filter.op)), ErrorKind::kInvalid);
    }
    const std::string quoted = dialect::QuoteIdentifier(*column, dialect);
    if (op == "is null" || op == "is not null") {
      conditions.push_back(quoted + " " + ToUpper(op));
      continue;
    }
    where.params.emplace_back(filter.val);
    const std::string placeholder = dialect::Placeholder(dialect, static_cast<int>(where.params.size()));
    conditions.push_back(fmt::format("{} {} {}", quoted, ToUpper(op), placeholder));
  }
  if (!conditions.empty()) where.text = "WHERE " + fmt::format("{}", fmt::join(conditions, " AND "));
  return where;
}

Status ValidateSortDir(std::string_view direction) {
  const std::string normal = ToUpper(TrimSpace(direction));
  if (normal == "ASC" || normal == "DESC") return {};
  return Fail(fmt::format("invalid sort direction {}: must be ASC or DESC", Quote(direction)), ErrorKind::kInvalid);
}

Result<Page> FetchRows(Pool& pool, std::string_view table, std::string_view sort_col, std::string_view sort_dir,
                       std::int64_t limit, std::int64_t offset, std::span<const Filter> filters) {
  if (Status direction = ValidateSortDir(sort_dir); !direction) return Fail(direction.error());
  const dialect::Dialect& dialect = pool.dialect();
  const std::string quoted_table = QualifiedTable(pool, table);
  const Deadline deadline = Clock::now() + kRowLimit;
  auto remaining = [deadline] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  Result<ResultSet> probe = RunStatement(pool, remaining(), fmt::format("SELECT * FROM {} LIMIT 0", quoted_table));
  if (!probe) return Fail(probe.error());
  const std::vector<std::string>& allowed = probe->columns;
  Result<std::string> sort = ResolveIdentifier(sort_col, allowed);
  if (!sort) return Fail(sort.error());
  Result<WhereClause> where = BuildWhereClause(dialect, filters, allowed);
  if (!where) return Fail(where.error());
  // The count of a large table costs far more than its page, so the two
  // run side by side on two sessions of the pool.
  const std::string count_sql = fmt::format("SELECT COUNT(*) FROM {} {}", quoted_table, where->text);
  std::future<Result<ResultSet>> counted = std::async(std::launch::async, [&pool, &count_sql, &where, &remaining] {
    return RunStatement(pool, remaining(), count_sql, where->params);
  });
  Result<ResultSet> rows = RunStatement(
      pool, remaining(),
      fmt::format("SELECT * FROM {} {} ORDER BY {} {} LIMIT {} OFFSET {}", quoted_table, where->text,
                  dialect::QuoteIdentifier(*sort, dialect), ToUpper(TrimSpace(sort_dir)), limit, offset),
      where->params, ScriptOptions{.max_bytes = kPageByteLimit});
  Result<ResultSet> count = counted.get();
  if (!count) return Fail(count.error());
  if (!rows) return Fail(rows.error());
  Page page;
  page.total = count->rows.empty() ? 0 : CellInt(count->rows[0][0]);
  page.limited = rows->truncated;
  page.rows = RowObjects(*rows);
  page.columns = std::move(rows->columns);
  return page;
}

Result<ConsoleResult> ExecuteQuery(Pool& pool, std::string_view sql, std::chrono::milliseconds timeout) {
  std::string text(TrimSpace(sql));
  // Every client API reads the text up to its first NUL (or rejects it), so
  // what ran would not be what was sent.
  if (text.find('\0') != std::string::npos) return Fail("the query holds a NUL character", ErrorKind::kInvalid);
  const Engine engine = pool.engine();
  const std::optional<std::vector<StatementSpan>> statements = SplitStatements(engine, text);
  const bool several = !statements || statements->size() > 1;
  // Whatever the text, the rows of a result past the limits are never held:
  // the clients stop keeping them as they stream in.
  const ScriptOptions options{.max_rows = static_cast<std::size_t>(kConsoleRowLimit),
                              .max_bytes = kConsoleByteLimit,
                              .one_transaction = several};
  if (!several && !statements->empty() && TakesLimitClause(text)) {
    // A plain SELECT also spares the engine computing them. The limit goes
    // right after its last token, where no trailing comment can take it in,
    // and asks for one row more to tell whether rows were left out. (A
    // MariaDB comment that runs as code counts as a token.)
    text.insert(statements->front().end, fmt::format(" LIMIT {}", kConsoleRowLimit + 1));
  }
  ScriptResult script;
  bool left_open = false;
  std::optional<Error> left_error;
  const Clock::time_point start = Clock::now();
  Status status = pool.Run(start + timeout, timeout, [&](Connection& conn) -> Status {
    ScriptOptions limited = options;
    limited.time_limit = std::chrono::duration_cast<std::chrono::milliseconds>(start + timeout - Clock::now());
    script = conn.ExecuteScript(text, limited);
    // The next request may get this session: a transaction the text left
    // open ends here, rolled back (or closed with the session when that
    // fails), and the answer says so.
    Result<bool> left = LeaveTransaction(conn);
    if (left) {
      left_open = *left;
    } else if (conn.OutlivesClose()) {
      left_error = left.error();
    } else {
      // The session is closed, which ends what it had open.
      left_open = true;
    }
    if (script.error) return Fail(*script.error);
    return {};
  }, Pool::Author::kUser);
  // What the text left open, could not be rolled back and outlives the
  // session (a prepared XA transaction) is said whatever else happened.
  const std::string left_note =
      left_error ? fmt::format("\nThe transaction the text left open could not be rolled back: {}", left_error->message())
                 : "";
  ConsoleResult answer;
  answer.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!status) {
    // Past the pool's deadline (or waiting for a session) the error is the
    // pool's, and what of the text stayed is not told; an engine's own lock
    // timeout is a statement's error like any other.
    const bool statement_failed = script.error && script.error->message() == status.error().message();
    const bool pool_timeout = status.error().kind() == ErrorKind::kTimeout && !statement_failed;
    if (pool_timeout) return Fail(Error(status.error().message() + left_note, status.error().kind()));
    std::string note = several && statements ? RollbackNote(engine, text, *statements, script) : "";
    if (left_open && note.empty()) note = fmt::format("\n{}", kLeftOpenNote);
    return Fail(Error(status.error().message() + note + left_note, status.error().kind()));
  }
  if (left_error) return Fail(Error("The text went through." + left_note, left_error->kind()));
  answer.rolled_back = left_open;
  answer.dropped_notifications = script.dropped_notifications;
  for (ResultSet& result : script.results) {
    if (result.has_rows) {
      answer.limited = result.truncated;
      answer.rows = RowObjects(result);
      answer.columns = std::move(result.columns);
    } else {
      answer.affected += result.affected;
    }
  }
  return answer;
}

}  // namespace plivex::db
