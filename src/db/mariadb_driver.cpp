// The MySQL and MariaDB client (MariaDB Connector/C). Sessions speak
// utf8mb4, read TIMESTAMP columns in UTC (DATETIME is never shifted), and
// report matched rather than changed rows (CLIENT_FOUND_ROWS), so an update
// that rewrites a row with its own values still counts it.

#include <mysql.h>
#include <mysqld_error.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "db/driver_internal.h"
#include "db/sql_text.h"
#include "db/value.h"

namespace plivex::db {
namespace {

constexpr unsigned kBinaryCharset = 63;
constexpr unsigned long kCellBuffer = 256;
// What every session speaks and reads TIMESTAMP columns in.
constexpr const char* kCharset = "utf8mb4";
constexpr std::string_view kSessionZone = "SET time_zone = '+00:00'";
// How long after a text's deadline the server ends its statement itself.
constexpr std::chrono::milliseconds kServerGrace{250};

// A failed statement's kind: by the server's error number for the few
// whose SQLSTATE says too little (HY000, 70100), else by the SQLSTATE
// class. The client's own errors (2000 and up: the link, the login) are
// all HY000 and so kOther.
ErrorKind KindOf(unsigned code, std::string_view sqlstate) {
  static constexpr struct {
    unsigned code;
    ErrorKind kind;
  } kCodes[] = {
      {1205, ErrorKind::kTimeout},    // lock wait timeout exceeded
      {1969, ErrorKind::kTimeout},    // max_statement_time exceeded
      {3024, ErrorKind::kTimeout},    // max_execution_time exceeded (MySQL)
      {1317, ErrorKind::kCancelled},  // query execution was interrupted (KILL QUERY)
      {1265, ErrorKind::kInvalid},    // data truncated for a column
      {1364, ErrorKind::kInvalid},    // a column without a value or a default
      {1366, ErrorKind::kInvalid},    // a value the column's type does not take
  };
  for (const auto& row : kCodes) {
    if (row.code == code) return row.kind;
  }
  return KindOfState(sqlstate);
}

std::string ErrorText(unsigned code, const char* sqlstate, const char* message) {
  return fmt::format("Error {} ({}): {}", code, sqlstate, message);
}

// The failure of the statement that just ran on the session.
Error StatementError(MYSQL* mysql) {
  const unsigned code = mysql_errno(mysql);
  return Error(ErrorText(code, mysql_sqlstate(mysql), mysql_error(mysql)), KindOf(code, mysql_sqlstate(mysql)));
}

Error StatementError(MYSQL_STMT* stmt) {
  const unsigned code = mysql_stmt_errno(stmt);
  return Error(ErrorText(code, mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt)),
               KindOf(code, mysql_stmt_sqlstate(stmt)));
}

bool IsIntegerType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

// Whether a statement of the text takes the transaction into its own
// hands: one that begins a transaction (BEGIN, START TRANSACTION) or a SET
// that names autocommit. A compound statement (BEGIN NOT ATOMIC ... END, or
// one with a label) begins none: its statements run in the transaction
// around it.
bool TakesTransaction(std::string_view sql) {
  const std::optional<std::vector<StatementSpan>> statements = SplitStatements(Engine::kMySQL, sql);
  if (!statements) return false;
  return std::ranges::any_of(*statements, [sql](const StatementSpan& statement) {
    const std::string_view text = sql.substr(statement.begin, statement.end - statement.begin);
    const std::vector<std::string> words = StatementWords(Engine::kMySQL, text);
    if (words.empty()) return false;
    if (words[0] == "START") return true;
    if (words[0] == "BEGIN") return !StartsCompoundStatement(Engine::kMySQL, text);
    if (words[0] != "SET") return false;
    const std::vector<std::string> all = UpperWords(text);
    return std::ranges::find(all, "AUTOCOMMIT") != all.end();
  });
}

// Whether the text asks for an XA transaction, as a statement of its own or
// inside a string it runs (EXECUTE IMMEDIATE, PREPARE): XA followed by START
// or BEGIN, whatever comments stand between them. A word of an executable
// comment that names a version may be skipped by the server, so such words
// between the two may stand there or not.
bool MentionsXA(std::string_view sql) {
  const std::vector<CodeWord> words = CodeWords(Engine::kMySQL, sql);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].word != "XA") continue;
    for (std::size_t j = i + 1; j < words.size(); ++j) {
      if (words[j].word == "START" || words[j].word == "BEGIN") return true;
      if (!words[j].conditional) break;
    }
  }
  return false;
}

// A role name as SET ROLE takes it.
std::string QuotedRole(std::string_view role) {
  std::string quoted = "`";
  for (char c : role) {
    if (c == '`') quoted += c;
    quoted += c;
  }
  return quoted + "`";
}

bool IsFloatType(enum_field_types type) { return type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE; }

// A value the server sent as text (or that the binary protocol converted to
// text), by its column's type.
json::Value TextCell(const MYSQL_FIELD& field, std::string_view data) {
  if (IsIntegerType(field.type)) return IntegerTextValue(data);
  if (IsFloatType(field.type)) return DoubleTextValue(data);
  switch (field.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_JSON:  // text, although the server flags it binary
      return json::Value(data);
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
      if (std::optional<std::string> time = RFC3339(data)) return json::Value(std::move(*time));
      return json::Value(data);
    case MYSQL_TYPE_BIT:
      return json::Value(Base64(data));
    default:
      if (field.charsetnr == kBinaryCharset) return json::Value(Base64(data));
      return json::Value(data);
  }
}

Result<unsigned> ParsePort(std::string_view text) {
  if (text.empty()) return 0u;
  unsigned port = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || ptr != text.data() + text.size() || port > 65535) {
    return Fail(fmt::format("invalid port \"{}\"", text));
  }
  return port;
}

unsigned Seconds(std::chrono::milliseconds duration) {
  return static_cast<unsigned>(std::max<std::int64_t>(1, (duration.count() + 999) / 1000));
}

// Opens a session; the caller owns the handle.
Result<MYSQL*> Open(const ConnectParams& params, std::chrono::milliseconds connect_timeout) {
  static std::once_flag init;
  std::call_once(init, [] { mysql_library_init(0, nullptr, nullptr); });
  Result<unsigned> port = ParsePort(params.port);
  if (!port) return Fail(port.error());
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return Fail("out of memory");
  const unsigned connect_seconds = Seconds(connect_timeout);
  const unsigned read_seconds = Seconds(params.read_timeout);
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connect_seconds);
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &read_seconds);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &read_seconds);
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, kCharset);
  mysql_options(mysql, MYSQL_INIT_COMMAND, kSessionZone.data());
  // The client library sends any file of this machine the server names
  // (LOAD DATA LOCAL INFILE, from a console text or from the server
  // itself); the browser has no file to give, as the console has no data
  // for PostgreSQL's COPY FROM STDIN.
  const unsigned no_local_files = 0;
  mysql_options(mysql, MYSQL_OPT_LOCAL_INFILE, &no_local_files);
  const bool socket = !params.host.empty() && params.host.front() == '/';
  const char* host = socket ? "localhost" : (params.host.empty() ? nullptr : params.host.c_str());
  const char* unix_socket = socket ? params.host.c_str() : nullptr;
  if (mysql_real_connect(mysql, host, params.user.c_str(), params.pass.c_str(),
                         params.dbname.empty() ? nullptr : params.dbname.c_str(), *port, unix_socket,
                         CLIENT_FOUND_ROWS) == nullptr) {
    Error error(ErrorText(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql)));
    mysql_close(mysql);
    return Fail(std::move(error));
  }
  return mysql;
}

class MariaConnection final : public Connection {
 public:
  // `restore_role` sets the role the login was given at the dial again
  // ("" where the server has none to restore: a MySQL server).
  MariaConnection(MYSQL* mysql, ConnectParams params, std::string restore_role)
      : mysql_(mysql), socket_(mysql_get_socket(mysql)), thread_id_(mysql_thread_id(mysql)), params_(std::move(params)),
        restore_role_(std::move(restore_role)), mariadb_(!restore_role_.empty()) {}
  ~MariaConnection() override { mysql_close(mysql_); }

  using Connection::Execute;
  Result<ResultSet> Execute(std::string_view sql, std::span<const Param> params,
                            const ScriptOptions& limits) override {
    if (params.empty()) {
      if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) return Fail(Failed());
      return ReadResult(limits);
    }
    MYSQL_STMT* stmt = mysql_stmt_init(mysql_);
    if (stmt == nullptr) return Fail(Failed());
    Result<ResultSet> result = RunStatement(stmt, sql, params, limits);
    mysql_stmt_close(stmt);
    return result;
  }

  ScriptResult ExecuteScript(std::string_view sql, const ScriptOptions& options) override {
    ScriptResult script;
    // A prepared XA transaction outlives the session that prepared it, its
    // locks with it, and nothing the pool does to a session ends it.
    if (MentionsXA(sql)) {
      script.error = Error(
          "XA transactions cannot be run from the console: a prepared one would stay on the server, holding its "
          "locks, after the text ends",
          ErrorKind::kInvalid);
      return script;
    }
    // The server reports the state of the session's transaction with each
    // answer from here on, so that a transaction the text opens where its
    // words do not show it (EXECUTE IMMEDIATE, a procedure) is told from the
    // one the console opens for it, what of the text's writes a commit kept
    // is known, and an XA transaction the text begins is known by its name
    // even when the session then dies. It also ends each statement of the text
    // at the deadline by itself, so that the deadline holds even when no
    // second session can be opened to cancel it; the reset puts both back.
    // The limit falls a little after the deadline, so that the pool's own
    // cancellation, which tells what happened, normally comes first.
    if (mariadb_) {
      std::string set = "SET SESSION session_track_transaction_info = 'CHARACTERISTICS'";
      if (options.time_limit) {
        const std::chrono::milliseconds limit_ms =
            std::max(*options.time_limit, std::chrono::milliseconds(0)) + kServerGrace;
        set += fmt::format(", max_statement_time = {:.3f}", static_cast<double>(limit_ms.count()) / 1000.0);
      }
      if (mysql_real_query(mysql_, set.data(), set.size()) != 0) {
        script.error = Failed();
        return script;
      }
    }
    // Several statements in one text are allowed only while the console's
    // text runs; every other statement is one the program built itself.
    if (mysql_set_server_option(mysql_, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) {
      script.error = Failed();
      return script;
    }
    // With autocommit off rather than one START TRANSACTION, statements
    // after one that MariaDB commits at once (CREATE, DROP, ...) still join
    // the transaction instead of committing one by one. A text that starts
    // a transaction of its own or sets autocommit runs as written, so that
    // one it leaves open is rolled back as on the other engines, not
    // committed here.
    const bool ours = options.one_transaction && !TakesTransaction(sql);
    text_set_autocommit_ = false;
    transaction_state_.clear();
    xa_started_.clear();
    kept_ = false;
    ended_ = false;
    if (ours && mysql_autocommit(mysql_, 0) != 0) {
      script.error = Failed();
    } else {
      RunScript(sql, options, script);
      // A text that set autocommit or began a transaction where its words
      // do not show it (a procedure it called, EXECUTE IMMEDIATE), as the
      // server's session tracking reports it, has taken the transaction over
      // too: what it left open is its own, rolled back after it as any
      // other, not committed here.
      if (ours && !text_set_autocommit_ && !ExplicitTransaction()) {
        if (!script.error && mysql_commit(mysql_) != 0) script.error = Failed();
        if (script.error) {
          // The failing statement may have committed what went before it
          // (an ALTER of a table that is not there still does): the server
          // is asked whether the transaction that held the writes is still
          // open.
          if (!broken_ && Writes(transaction_state_) && IsOpen(transaction_state_) && !TransactionOpen()) {
            kept_ = true;
          }
          script.rolled_back = RollbackWork().has_value();
        }
        if (mysql_autocommit(mysql_, 1) != 0) broken_ = true;
      }
    }
    script.kept = kept_;
    if (mysql_set_server_option(mysql_, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) broken_ = true;
    return script;
  }

  Status Ping() override {
    if (mysql_ping(mysql_) != 0) return Fail(Failed());
    return {};
  }

  // A session whose link is gone holds nothing on the server but an XA
  // transaction it prepared, which outlives it; once that is known to be
  // ended, nothing.
  bool InTransaction() const override {
    if (ended_) return false;
    if (!xa_started_.empty()) return true;
    return (mysql_->server_status & SERVER_STATUS_IN_TRANS) != 0 ||
           (mysql_->server_status & SERVER_STATUS_AUTOCOMMIT) == 0;
  }

  // The status flag is that of the last answer the server sent, which an
  // error does not renew, so MariaDB is asked; MySQL has no such variable.
  // Where the question fails, an open transaction is assumed.
  bool TransactionOpen() override {
    if (!InTransaction()) return false;
    if (broken_) return true;
    if (!mariadb_) return (mysql_->server_status & SERVER_STATUS_IN_TRANS) != 0;
    constexpr std::string_view kAsk = "SELECT @@in_transaction";
    MYSQL_RES* res = nullptr;
    if (mysql_real_query(mysql_, kAsk.data(), kAsk.size()) != 0 || (res = mysql_store_result(mysql_)) == nullptr) {
      Failed();
      return true;
    }
    MYSQL_ROW row = mysql_fetch_row(res);
    const bool open = row == nullptr || row[0] == nullptr || std::string_view(row[0]) != "0";
    mysql_free_result(res);
    return open;
  }

  Status Rollback() override {
    if (Status rolled_back = RollbackWork(); !rolled_back) return rolled_back;
    if (broken_) {
      ended_ = true;
      return {};
    }
    if (mysql_autocommit(mysql_, 1) != 0) return Fail(Failed());
    return {};
  }

  // The server's own reset ends the transaction, table locks, named locks
  // (GET_LOCK), temporary tables, user variables and prepared statements,
  // and sets every session variable back to the server's global value
  // (sql_mode among them, which the dial leaves as the server has it); what
  // the dial set on top of those is set again: the character set, the time
  // zone and the database, which the reset keeps as a USE left it. A
  // session dialled without a database cannot be taken back from one that a
  // text chose, so it is not reset but closed.
  bool Reset() override {
    if (broken_ || params_.dbname.empty()) return false;
    // The reset keeps a role that SET ROLE chose when the login has no
    // default role: the login's own is set again.
    if (mysql_reset_connection(mysql_) != 0 || mysql_set_character_set(mysql_, kCharset) != 0 ||
        mysql_real_query(mysql_, kSessionZone.data(), kSessionZone.size()) != 0 ||
        (!restore_role_.empty() && mysql_real_query(mysql_, restore_role_.data(), restore_role_.size()) != 0) ||
        mysql_select_db(mysql_, params_.dbname.c_str()) != 0) {
      Failed();
      return false;
    }
    return !InTransaction();
  }

  // A second session asks the server to end the session's work: the
  // session, not only its statement, since a text's loop (BEGIN NOT ATOMIC
  // ... LOOP) goes on with its next statement after the current one is
  // ended, and a cancelled session is not used again anyway. When none can
  // be opened (the login at its connection limit, say), the link is cut
  // instead: the waiting read ends at once and the session is not used
  // again, and the server's own statement time limit, where the text has
  // one, ends the statement.
  void Cancel() override {
    cancelled_ = true;
    if (Kill()) return;
    unreached_ = true;
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  }

  // A cut link ends nothing on the server: the session's statement runs on
  // until the server's time limit ends it, or to its end where the text
  // lifted the limit (max_statement_time = 0). The server lets go of the
  // session's connection once it is done with it, and a connection that can
  // then be opened ends what may still run; none within a few seconds means
  // it is still running.
  bool StillRunning() override {
    if (!unreached_) return false;
    const auto until = std::chrono::steady_clock::now() + kServerGrace + std::chrono::seconds(3);
    while (!Kill()) {
      if (std::chrono::steady_clock::now() >= until) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  bool Broken() const override { return broken_; }
  bool OutlivesClose() const override { return xa_stays_; }

 private:
  // Ends the session on the server from a second session: true when one
  // could be opened and the server took the order (or the session was gone).
  bool Kill() {
    Result<MYSQL*> other = Open(params_, std::chrono::seconds(5));
    if (!other) return false;
    const std::string kill = fmt::format("KILL CONNECTION {}", thread_id_);
    const bool killed = mysql_real_query(*other, kill.data(), kill.size()) == 0 || mysql_errno(*other) == ER_NO_SUCH_THREAD;
    mysql_close(*other);
    return killed;
  }

  // The session's last error; a lost link marks the connection broken, and
  // is the cancellation's doing once Cancel has ended the session or cut
  // its link.
  Error Failed() {
    const unsigned code = mysql_errno(mysql_);
    if (code == 2006 || code == 2013 || code == 2014 || code == 2055) {
      broken_ = true;
      if (cancelled_) return Error(StatementError(mysql_).message(), ErrorKind::kCancelled);
    }
    return StatementError(mysql_);
  }

  // Whether the statement that just ended set autocommit, as the server's
  // session tracking reports it (names and values alternate). Servers track
  // autocommit unless told otherwise. Only an answer without rows carries
  // the report of its own statement: the client keeps the last report it
  // read across a result table, so after one it would be an earlier
  // statement's (the console's own autocommit switch, say). No statement
  // that gives rows can set autocommit (a stored function may not).
  bool TrackedAutocommit() {
    if (mysql_field_count(mysql_) != 0) return false;
    const char* data = nullptr;
    std::size_t length = 0;
    if (mysql_session_track_get_first(mysql_, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) != 0) return false;
    do {
      if (std::string_view(data, length) == "autocommit") return true;
    } while (mysql_session_track_get_next(mysql_, SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) == 0);
    return false;
  }

  // Keeps the transaction state the server last reported ("T" first for a
  // transaction begun explicitly, "I" for one autocommit left open, "_" for
  // none; "w" fourth for a write to a table without transactions, "W" fifth
  // for one to a table with them), and the XA transaction the session
  // began, as the server names it in the transaction's characteristics. The
  // server reports each when it changes, so the last report holds until the
  // next; one read again after a result table is the same. A transaction
  // with writes that ends here was committed (a rollback is the text's own
  // statement, which the answer leaves to the text), and a write where no
  // rollback reaches stays.
  void TrackTransactionState() {
    const char* data = nullptr;
    std::size_t length = 0;
    if (mysql_session_track_get_first(mysql_, SESSION_TRACK_TRANSACTION_STATE, &data, &length) == 0) {
      std::string state(data, length);
      if (IsOpen(transaction_state_) && Writes(transaction_state_) && !IsOpen(state)) kept_ = true;
      if (state.size() > 3 && state[3] == 'w') kept_ = true;
      transaction_state_ = std::move(state);
    }
    if (mysql_session_track_get_first(mysql_, SESSION_TRACK_TRANSACTION_CHARACTERISTICS, &data, &length) == 0) {
      const std::string_view characteristics(data, length);
      const std::size_t xa = characteristics.find("XA START");
      xa_started_ = xa == std::string_view::npos ? "" : std::string(characteristics.substr(xa));
    }
  }

  static bool IsOpen(std::string_view state) { return !state.empty() && state[0] != '_'; }
  static bool Writes(std::string_view state) {
    return (state.size() > 3 && state[3] == 'w') || (state.size() > 4 && state[4] == 'W');
  }

  // Whether the text left a transaction open that it began itself (START
  // TRANSACTION, BEGIN, XA START, however it ran them), as the server last
  // reported it.
  bool ExplicitTransaction() const { return transaction_state_.starts_with('T'); }

  // Rolls back the session's transaction. A prepared XA transaction of the
  // session's own refuses a plain rollback and would outlive the session
  // with its locks: it is found among the server's prepared ones and rolled
  // back by its name, from a second session when the session's own link is
  // gone (the server ended everything else of the session with it). Fails
  // when the transaction stays open.
  Status RollbackWork() {
    Status rolled_back = RollbackSession();
    // Once the plain rollback was refused, what stays is a prepared XA
    // transaction, which the session's close does not end.
    xa_stays_ = !rolled_back && xa_refused_;
    return rolled_back;
  }

  Status RollbackSession() {
    xa_refused_ = broken_;
    if (broken_) return RollbackDetachedXA();
    if (mysql_rollback(mysql_) == 0) {
      xa_started_.clear();
      return {};
    }
    Error refused = Failed();
    xa_refused_ = broken_ || mysql_errno(mysql_) == ER_XAER_RMFAIL;
    if (broken_) return RollbackDetachedXA();
    if (mysql_errno(mysql_) != ER_XAER_RMFAIL) return Fail(std::move(refused));
    Status rolled_back = RollbackPreparedXA(mysql_, std::move(refused));
    if (rolled_back) xa_started_.clear();
    return rolled_back;
  }

  // The XA transaction the session prepared, found from a second session
  // after the session's own link is gone, by the name the server reported
  // when the text began it.
  Status RollbackDetachedXA() {
    if (xa_started_.empty()) return {};
    Result<MYSQL*> other = Open(params_, std::chrono::seconds(5));
    if (!other) {
      return Fail(fmt::format("the XA transaction the text prepared may stay on the server, holding its locks: no "
                              "connection could be opened to roll it back ({})",
                              other.error().message()));
    }
    Status rolled_back = RollbackPreparedXA(*other, Error("the XA transaction the text prepared could not be found"));
    mysql_close(*other);
    if (rolled_back) xa_started_.clear();
    return rolled_back;
  }

  // Rolls back the prepared XA transaction the session began, asking
  // `mysql` (the session itself or a second one) for the server's prepared
  // ones. Known by its name, that one alone is tried; one that is not listed
  // was never prepared and ended with its session. Not known (the session's
  // own, alive), each is tried on the session, which the server lets end no
  // other while it holds one of its own (XAER_OUTSIDE): the first that ends
  // is the session's, and none is tried after it, so another client's stays.
  Status RollbackPreparedXA(MYSQL* mysql, Error refused) {
    constexpr std::string_view kPrepared = "XA RECOVER";
    MYSQL_RES* res = nullptr;
    if (mysql_real_query(mysql, kPrepared.data(), kPrepared.size()) != 0 ||
        (res = mysql_store_result(mysql)) == nullptr) {
      return Fail(XAStays(StatementError(mysql).message()));
    }
    std::vector<std::string> names;
    bool listed = false;
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      if (mysql_num_fields(res) < 4 || row[0] == nullptr || row[1] == nullptr || row[2] == nullptr ||
          row[3] == nullptr) {
        continue;
      }
      const std::string_view data(row[3], mysql_fetch_lengths(res)[3]);
      const std::size_t gtrid = std::min<std::size_t>(std::strtoul(row[1], nullptr, 10), data.size());
      const std::size_t bqual = std::min<std::size_t>(std::strtoul(row[2], nullptr, 10), data.size() - gtrid);
      const Xid xid{.format = row[0], .gtrid = data.substr(0, gtrid), .bqual = data.substr(gtrid, bqual)};
      if (xa_started_.empty() || xid.Reported() == xa_started_) {
        names.push_back(xid.Sql());
        listed = true;
      }
    }
    mysql_free_result(res);
    if (!xa_started_.empty() && !listed) return {};
    for (const std::string& name : names) {
      const std::string rollback = "XA ROLLBACK " + name;
      if (mysql_real_query(mysql, rollback.data(), rollback.size()) == 0) return {};
      const unsigned code = mysql_errno(mysql);
      // The branch was rolled back, the server's way of saying so.
      if (code == ER_XA_RBROLLBACK) return {};
      if (code == ER_XAER_NOTA && !xa_started_.empty()) return {};
      if (code != ER_XAER_OUTSIDE && code != ER_XAER_NOTA) return Fail(XAStays(StatementError(mysql).message()));
    }
    return Fail(std::move(refused));
  }

  static std::string XAStays(std::string_view why) {
    return fmt::format("the XA transaction the text prepared stays on the server, holding its locks: {}", why);
  }

  // An XA transaction's name as XA RECOVER lists it.
  struct Xid {
    std::string_view format;
    std::string_view gtrid;
    std::string_view bqual;

    // As the server reports the transaction's characteristics: the bytes as
    // they are.
    std::string Reported() const {
      std::string text = "XA START";
      if (!gtrid.empty()) {
        text += fmt::format(" '{}", gtrid);
        if (!bqual.empty()) text += fmt::format("','{}", bqual);
        text += "'";
        if (format != "1") text += fmt::format(",{}", format);
      }
      return text + ";";
    }
    // As a statement names it: hexadecimal literals, whatever the bytes.
    std::string Sql() const {
      return fmt::format("X'{}',X'{}',{}", Hex(gtrid), Hex(bqual), format);
    }
    static std::string Hex(std::string_view bytes) {
      std::string hex;
      for (unsigned char c : bytes) hex += fmt::format("{:02x}", c);
      return hex;
    }
  };

  void RunScript(std::string_view sql, const ScriptOptions& limits, ScriptResult& script) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
      script.error = Failed();
      return;
    }
    while (true) {
      Result<ResultSet> result = ReadResult(limits);
      if (!result) {
        script.error = result.error();
        return;
      }
      AddResult(script, std::move(*result));
      if (TrackedAutocommit()) text_set_autocommit_ = true;
      TrackTransactionState();
      const int next = mysql_next_result(mysql_);
      if (next < 0) return;
      if (next > 0) {
        script.error = Failed();
        return;
      }
    }
  }

  // The result of the statement that just ran on the text protocol. With
  // limits the rows stream in, and those past them are dropped as they
  // arrive instead of being held.
  Result<ResultSet> ReadResult(const ScriptOptions& limits) {
    ResultSet result;
    const bool streamed = limits.max_rows || limits.max_bytes;
    MYSQL_RES* res = streamed ? mysql_use_result(mysql_) : mysql_store_result(mysql_);
    if (res == nullptr) {
      if (mysql_field_count(mysql_) != 0) return Fail(Failed());
      result.affected = static_cast<std::int64_t>(mysql_affected_rows(mysql_));
      return result;
    }
    result.has_rows = true;
    const unsigned count = mysql_num_fields(res);
    const MYSQL_FIELD* fields = mysql_fetch_fields(res);
    for (unsigned i = 0; i < count; ++i) result.columns.emplace_back(fields[i].name, fields[i].name_length);
    while (MYSQL_ROW row = mysql_fetch_row(res)) {
      // The rest is read and dropped, since the statement may still fail
      // further on, and that failure is the answer.
      if (result.truncated) continue;
      const unsigned long* lengths = mysql_fetch_lengths(res);
      std::vector<json::Value> cells;
      cells.reserve(count);
      for (unsigned i = 0; i < count; ++i) {
        cells.push_back(row[i] == nullptr ? json::Value(nullptr)
                                          : TextCell(fields[i], std::string_view(row[i], lengths[i])));
      }
      KeepRow(result, std::move(cells), limits);
    }
    // Streamed rows can end early on an error (a cancelled statement, a
    // value that fails to compute), also past the limits.
    if (streamed && mysql_errno(mysql_) != 0) {
      Error error = Failed();
      mysql_free_result(res);
      return Fail(std::move(error));
    }
    mysql_free_result(res);
    return result;
  }

  Result<ResultSet> RunStatement(MYSQL_STMT* stmt, std::string_view sql, std::span<const Param> params,
                                 const ScriptOptions& limits) {
    if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0) return Fail(StatementError(stmt));
    if (mysql_stmt_param_count(stmt) != params.size()) {
      return Fail(fmt::format("expected {} arguments, got {}", mysql_stmt_param_count(stmt), params.size()));
    }
    std::vector<MYSQL_BIND> binds(params.size());
    std::vector<unsigned long> lengths(params.size());
    std::vector<my_bool> nulls(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      MYSQL_BIND& bind = binds[i];
      bind = MYSQL_BIND{};
      bind.buffer_type = MYSQL_TYPE_STRING;
      nulls[i] = !params[i].has_value();
      bind.is_null = &nulls[i];
      if (params[i]) {
        // The length travels with the value, so a NUL inside it is kept.
        bind.buffer = const_cast<char*>(params[i]->data());
        lengths[i] = params[i]->size();
        bind.buffer_length = lengths[i];
      }
      bind.length = &lengths[i];
    }
    if (mysql_stmt_bind_param(stmt, binds.data()) != 0 || mysql_stmt_execute(stmt) != 0) {
      return Fail(StatementError(stmt));
    }
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    if (meta == nullptr) {
      if (mysql_stmt_field_count(stmt) != 0) return Fail(StatementError(stmt));
      ResultSet result;
      result.affected = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt));
      return result;
    }
    Result<ResultSet> result = FetchStatement(stmt, meta, limits);
    mysql_free_result(meta);
    return result;
  }

  // Integers and floating-point columns are read as numbers, every other
  // column as text (which the client library converts dates into). With
  // limits the rows stream in unbuffered, and those past them are read and
  // dropped.
  Result<ResultSet> FetchStatement(MYSQL_STMT* stmt, MYSQL_RES* meta, const ScriptOptions& limits) {
    const bool streamed = limits.max_rows || limits.max_bytes;
    if (!streamed && mysql_stmt_store_result(stmt) != 0) return Fail(StatementError(stmt));
    ResultSet result;
    result.has_rows = true;
    const unsigned count = mysql_num_fields(meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    struct Slot {
      std::int64_t integer = 0;
      double real = 0;
      std::string text;
      unsigned long length = 0;
      my_bool is_null = 0;
      my_bool error = 0;
    };
    std::vector<Slot> slots(count);
    std::vector<MYSQL_BIND> binds(count);
    for (unsigned i = 0; i < count; ++i) {
      result.columns.emplace_back(fields[i].name, fields[i].name_length);
      MYSQL_BIND& bind = binds[i];
      bind = MYSQL_BIND{};
      bind.is_null = &slots[i].is_null;
      bind.length = &slots[i].length;
      bind.error = &slots[i].error;
      if (IsIntegerType(fields[i].type)) {
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slots[i].integer;
        bind.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
      } else if (IsFloatType(fields[i].type)) {
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &slots[i].real;
      } else {
        slots[i].text.resize(kCellBuffer);
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = slots[i].text.data();
        bind.buffer_length = kCellBuffer;
      }
    }
    if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return Fail(StatementError(stmt));
    while (true) {
      const int rc = mysql_stmt_fetch(stmt);
      if (rc == MYSQL_NO_DATA) break;
      if (rc == 1) return Fail(StatementError(stmt));
      if (result.truncated) continue;
      std::vector<json::Value> cells;
      cells.reserve(count);
      for (unsigned i = 0; i < count; ++i) {
        Slot& slot = slots[i];
        if (slot.is_null) {
          cells.emplace_back(nullptr);
        } else if (binds[i].buffer_type == MYSQL_TYPE_LONGLONG) {
          cells.push_back(binds[i].is_unsigned ? UnsignedValue(static_cast<std::uint64_t>(slot.integer))
                                               : IntegerValue(slot.integer));
        } else if (binds[i].buffer_type == MYSQL_TYPE_DOUBLE) {
          cells.push_back(DoubleValue(slot.real));
        } else if (slot.length > kCellBuffer) {
          std::string whole(slot.length, '\0');
          MYSQL_BIND again = binds[i];
          again.buffer = whole.data();
          again.buffer_length = slot.length;
          if (mysql_stmt_fetch_column(stmt, &again, i, 0) != 0) return Fail(StatementError(stmt));
          cells.push_back(TextCell(fields[i], whole));
        } else {
          cells.push_back(TextCell(fields[i], std::string_view(slot.text.data(), slot.length)));
        }
      }
      KeepRow(result, std::move(cells), limits);
    }
    return result;
  }

  MYSQL* mysql_;
  const my_socket socket_;
  // The server's id of the session, for ending it from another.
  const unsigned long thread_id_;
  ConnectParams params_;
  const std::string restore_role_;
  // MariaDB rather than MySQL, which has no max_statement_time.
  const bool mariadb_;
  bool broken_ = false;
  bool text_set_autocommit_ = false;
  // Set by Cancel when no second session could end the session's work and
  // only the link was cut.
  std::atomic<bool> unreached_ = false;
  // Set by Cancel, whichever way it went.
  std::atomic<bool> cancelled_ = false;
  // Of the text that runs: the transaction state the server last reported.
  std::string transaction_state_;
  // The XA transaction the text began and has not ended, as the server
  // reported its characteristics ("XA START 'gtrid','bqual',format;" with
  // the name's bytes as they are); "" for none.
  std::string xa_started_;
  // The server's reports showed that some of the text's writes stayed.
  bool kept_ = false;
  // After the link was lost: nothing of the session is left on the server.
  bool ended_ = false;
  // The last rollback met a prepared XA transaction (or a session that died
  // with one), and whether that transaction stays after it.
  bool xa_refused_ = false;
  bool xa_stays_ = false;
};

}  // namespace

Result<std::unique_ptr<Connection>> DialMariaDB(const ConnectParams& params) {
  Result<MYSQL*> mysql = Open(params, params.connect_timeout);
  if (!mysql) return Fail(mysql.error());
  // The role the login starts with (its default role) is the one every
  // reset goes back to. MySQL servers are left as they are.
  std::string restore_role;
  if (mariadb_connection(*mysql)) {
    constexpr std::string_view kRole = "SELECT CURRENT_ROLE()";
    MYSQL_RES* res = nullptr;
    if (mysql_real_query(*mysql, kRole.data(), kRole.size()) != 0 || (res = mysql_store_result(*mysql)) == nullptr) {
      Error error = StatementError(*mysql);
      mysql_close(*mysql);
      return Fail(Error(error.message()));
    }
    MYSQL_ROW row = mysql_fetch_row(res);
    restore_role = row != nullptr && row[0] != nullptr
                       ? "SET ROLE " + QuotedRole(std::string_view(row[0], mysql_fetch_lengths(res)[0]))
                       : "SET ROLE NONE";
    mysql_free_result(res);
  }
  return std::make_unique<MariaConnection>(*mysql, params, std::move(restore_role));
}

}  // namespace plivex::db
