#pragma once
// One client interface over the three database engines the browser reaches:
// SQLite (libsqlite3), MySQL and MariaDB (MariaDB Connector/C) and PostgreSQL
// (libpq). Connection facts travel as separate parameters, never as a DSN
// text, so no value can add an option of its own; statement values are
// always bound parameters.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "schema/vocabulary.h"

namespace plivex::db {

// A connection's driver is read by dialect::ConnectionDialect; kMySQL
// stands for MySQL and MariaDB servers alike.
using schema::Engine;

// A bound statement value: text, or none for SQL NULL.
using Param = std::optional<std::string>;

// Where and as whom to connect. For SQLite, `host` is the database file's
// path and the rest plays no part. A host that begins with "/" names a Unix
// socket (MariaDB: the socket file; PostgreSQL: the socket directory).
struct ConnectParams {
  std::string host = {};
  std::string port = {};
  std::string user = {};
  std::string pass = {};
  std::string dbname = {};
  std::chrono::milliseconds connect_timeout{10'000};
  // How long a MariaDB read may wait for the server before the client gives
  // up on a dead connection; statements end earlier through cancellation.
  std::chrono::milliseconds read_timeout{60'000};
};

// What one statement gave. Values are already in the JSON form the browser
// sends (see ToJSON rules in value.h).
struct ResultSet {
  bool has_rows = false;              // the statement produced a result table
  std::vector<std::string> columns = {};   // in result order
  std::vector<std::vector<json::Value>> rows = {};
  std::int64_t affected = 0;          // rows changed (matched, on MariaDB)
  bool truncated = false;             // rows past a limit of ScriptOptions were left out
  std::size_t bytes = 0;              // what the rows kept weigh, as KeepRow counts it
};

struct ScriptOptions {
  // Each result table keeps at most this many rows, and rows that weigh at
  // most this many bytes together (texts and binary data by their length,
  // every value also by the size of its holder); the rest are not read into
  // memory (the engine may still send them).
  std::optional<std::size_t> max_rows = std::nullopt;
  std::optional<std::size_t> max_bytes = std::nullopt;
  // The text's statements run as one transaction (PostgreSQL does so by
  // itself): committed when all went through, rolled back at a failure.
  bool one_transaction = false;
  // The time left for the text; an engine that can end a statement itself
  // at a time limit (MariaDB's max_statement_time) is given it, so that the
  // deadline holds without a second session to cancel it.
  std::optional<std::chrono::milliseconds> time_limit = std::nullopt;
};

// Adds a row of a streamed result to `result`, unless the row would take it
// past a limit of `options`: then the result is marked truncated and keeps
// neither this row nor any after it. False when the row was not kept, so
// the client can stop converting the rows that follow.
bool KeepRow(ResultSet& result, std::vector<json::Value>&& cells, const ScriptOptions& options);

struct ScriptResult {
  // Of the statements that went through, in order; only the last result
  // table keeps its rows (AddResult).
  std::vector<ResultSet> results = {};
  std::optional<Error> error = {};       // of the statement that failed
  bool rolled_back = false;              // the text's transaction was rolled back after the failure
  // The engine reported that some of what the text wrote before the failure
  // stayed: committed (MariaDB commits at a CREATE, DROP and the like, also
  // one that then fails) or written where no rollback reaches.
  bool kept = false;
  // Notifications the text received (PostgreSQL's LISTEN), which the
  // console does not show: read and dropped as they came in.
  std::int64_t dropped_notifications = 0;
};

// Adds the result of a statement that went through. The rows of an
// earlier result table are let go once a later one comes, since a text is
// answered with its last table: a text's results together hold no more
// than the limits of one.
void AddResult(ScriptResult& script, ResultSet&& result);

// One open session with an engine. Used by one thread at a time, except
// Cancel, which any thread may call while another runs a statement.
//
// A failed statement's error carries the kind of what happened, read from
// the engine's own code: kInvalid when the engine refused the statement or
// its values (syntax, an unknown table or column, a constraint, a value the
// column's type does not take, a missing privilege on an object), so the
// caller can tell whose fault it is by who wrote the statement; kCancelled
// when Cancel stopped it; kTimeout when the engine gave up waiting for a
// lock; kOther for the link, the login, I/O and the server's own failures.
class Connection {
 public:
  virtual ~Connection() = default;

  // Runs one statement with its placeholders ("?" on MySQL and SQLite, "$n"
  // on PostgreSQL) bound to the values in order. Its rows stay within the
  // row and byte limits of `limits` as a script's do (the rest of it plays
  // no part here).
  virtual Result<ResultSet> Execute(std::string_view sql, std::span<const Param> params,
                                    const ScriptOptions& limits) = 0;
  Result<ResultSet> Execute(std::string_view sql, std::span<const Param> params) {
    return Execute(sql, params, ScriptOptions{});
  }

  // Runs the user's text as written: every statement it holds, in order;
  // stops at the first failing statement.
  virtual ScriptResult ExecuteScript(std::string_view sql, const ScriptOptions& options) = 0;

  virtual Status Ping() = 0;

  // Whether the session is inside a transaction, or opens one with its next
  // statement (MariaDB with autocommit off).
  virtual bool InTransaction() const = 0;

  // Whether a transaction is open now, as the engine itself tells: unlike
  // InTransaction, not when MariaDB's autocommit is merely off with nothing
  // run since its last commit.
  virtual bool TransactionOpen() { return InTransaction(); }

  // Rolls back the session's transaction and turns autocommit back on.
  virtual Status Rollback() = 0;

  // After a Rollback that failed: whether what the session left open
  // outlives its close (MariaDB's prepared XA transaction); anything else
  // ends with the session, which is then closed.
  virtual bool OutlivesClose() const { return false; }

  // Takes the session back to what Dial made of it, outside a transaction:
  // no setting, lock, temporary object or current database (or schema)
  // that a user's text gave it stays. False when that cannot be done or
  // cannot be known; the session must then be closed.
  virtual bool Reset() = 0;

  // Asks the engine to stop what runs on this connection now.
  virtual void Cancel() = 0;

  // Ends the session on the engine when Cancel did not stop its work (a
  // text that caught the cancellation): the pool's watchdog calls it a
  // moment after Cancel while the work still runs. The work then returns,
  // as after Cancel. False when the engine has nothing beyond Cancel (its
  // Cancel already ends the session).
  virtual bool Stop() { return false; }

  // After Cancel, once the work has returned: whether what it ran may still
  // be running on the engine, because the cancellation could not reach the
  // engine. May wait a little for the engine to let go of it.
  virtual bool StillRunning() { return false; }

  // True once the session cannot be trusted for another statement (the link
  // dropped); the pool then closes it instead of keeping it.
  virtual bool Broken() const = 0;
};

// Opens a session. The errors are the client library's texts, all of kind
// kOther (a database that does not exist included). Engine::kOther has no
// client.
Result<std::unique_ptr<Connection>> Dial(Engine engine, const ConnectParams& params);

}  // namespace plivex::db
