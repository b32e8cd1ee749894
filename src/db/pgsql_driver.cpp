// The PostgreSQL client (libpq). Sessions show timestamps with time zone in
// UTC, so a value's instant is never moved by the server's zone setting, and
// every value in the one form the reader parses (kSessionFormats).

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "db/driver_internal.h"
#include "db/sql_text.h"
#include "db/value.h"

namespace plivex::db {
namespace {

// Type OIDs of the built-in types that are not sent as plain text.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700,
              kFloat8 = 701, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

std::string TrimNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// bytea's escape output ("a\\b\377"): sessions are dialled with the hex
// output, but a console text may ask for this one for its own statements.
std::string DecodeEscapedBytea(std::string_view text) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == '\\') {
      bytes += '\\';
      ++i;
    } else if (i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
      bytes += static_cast<char>((text[i + 1] - '0') << 6 | (text[i + 2] - '0') << 3 | (text[i + 3] - '0'));
      i += 3;
    } else {
      return std::string(text);
    }
  }
  return bytes;
}

// "\x0a1b" (bytea's hex output) as bytes; the escape output too.
std::string DecodeBytea(std::string_view text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') return DecodeEscapedBytea(text);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    const int high = nibble(text[i]);
    const int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::string(text);
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

json::Value Cell(Oid type, std::string_view text) {
  switch (type) {
    case kBool:
      return json::Value(text == "t");
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return IntegerTextValue(text);
    case kFloat4:
    case kFloat8:
      return DoubleTextValue(text);
    case kBytea:
      return json::Value(Base64(DecodeBytea(text)));
    case kDate:
    case kTimestamp:
    case kTimestampTz:
      if (std::optional<std::string> time = RFC3339(text)) return json::Value(std::move(*time));
      return json::Value(text);
    default:
      return json::Value(text);
  }
}

// A failed statement's kind by its SQLSTATE: query_canceled (which also
// ends a statement past the server's own statement_timeout), else by class.
ErrorKind KindOf(std::string_view sqlstate) {
  constexpr std::string_view kQueryCanceled = "57014";
  return sqlstate == kQueryCanceled ? ErrorKind::kCancelled : KindOfState(sqlstate);
}

void IgnoreNotice(void*, const char*) {}

// Whether the text prepares a transaction for two-phase commit. The server
// takes PREPARE TRANSACTION only as a statement of its own (not in a
// function, a procedure or a DO block), so its first two words, read past
// comments, show it; a text that cannot be split is looked at as a whole.
bool PreparesTransaction(std::string_view sql) {
  auto prepares = [](const std::vector<std::string>& words) {
    return std::ranges::adjacent_find(words, [](const std::string& a, const std::string& b) {
             return a == "PREPARE" && b == "TRANSACTION";
           }) != words.end();
  };
  const std::optional<std::vector<StatementSpan>> statements = SplitStatements(Engine::kPostgreSQL, sql);
  if (!statements) return prepares(UpperWords(sql));
  return std::ranges::any_of(*statements, [sql](const StatementSpan& statement) {
    const std::vector<std::string> words =
        StatementWords(Engine::kPostgreSQL, sql.substr(statement.begin, statement.end - statement.begin));
    return words.size() >= 2 && words[0] == "PREPARE" && words[1] == "TRANSACTION";
  });
}

// The output forms the value reader parses, fixed for every session in its
// startup packet, where they outrank what the server, the database or the
// role set (ALTER DATABASE ... SET bytea_output = 'escape', say), and where
// a RESET, DISCARD ALL among them, returns to them: timestamps with zone in
// UTC, dates and times in ISO form, bytea in hex, floating-point numbers
// exact (3 gives the shortest exact form, or 17 digits before version 12),
// intervals in PostgreSQL's own form.
constexpr const char* kSessionFormats =
    "-c TimeZone=UTC -c DateStyle=ISO,MDY -c bytea_output=hex -c extra_float_digits=3 -c IntervalStyle=postgres";

// Opens a session with the given dial time-out.
Result<PGconn*> OpenPg(const ConnectParams& params, std::chrono::milliseconds connect_timeout) {
  const std::string timeout = std::to_string(std::max<std::int64_t>(1, (connect_timeout.count() + 999) / 1000));
  // Each fact is its own parameter and the database name is not expanded as
  // a connection string, so no value can carry options of its own.
  const char* keys[] = {"host",   "port",            "user",    "password",         "dbname",
                        "connect_timeout", "client_encoding", "options", nullptr};
  const char* values[] = {params.host.c_str(),   params.port.c_str(), params.user.c_str(),
                          params.pass.c_str(),   params.dbname.c_str(), timeout.c_str(),
                          "UTF8",                kSessionFormats,     nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (conn == nullptr) return Fail("out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    Error error(TrimNewline(PQerrorMessage(conn)));
    PQfinish(conn);
    return Fail(std::move(error));
  }
  return conn;
}

class PgConnection final : public Connection {
 public:
  PgConnection(PGconn* conn, ConnectParams params)
      : conn_(conn), cancel_(PQgetCancel(conn)), socket_(PQsocket(conn)), backend_(PQbackendPID(conn)),
        params_(std::move(params)) {
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  }
  ~PgConnection() override {
    if (cancel_ != nullptr) PQfreeCancel(cancel_);
    PQfinish(conn_);
  }

  using Connection::Execute;
  Result<ResultSet> Execute(std::string_view sql, std::span<const Param> params,
                            const ScriptOptions& limits) override {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& param : params) {
      // A text parameter ends at its first NUL; refuse rather than store less
      // than was sent.
      if (param && param->find('\0') != std::string::npos) {
        return Fail("a value holds a NUL character, which PostgreSQL text cannot store", ErrorKind::kInvalid);
      }
      values.push_back(param ? param->c_str() : nullptr);
    }
    const std::string text(sql);
    if (limits.max_rows || limits.max_bytes) return Stream(text, values, limits);
    PGresult* res = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    Result<ResultSet> result = Read(res);
    PQclear(res);
    return result;
  }

  ScriptResult ExecuteScript(std::string_view sql, const ScriptOptions& options) override {
    ScriptResult script;
    // A prepared transaction outlives the session that prepared it, its
    // locks with it, and nothing the pool does to a session ends it. The
    // server does not record which session prepared one, so what a text
    // left cannot be told from another client's afterwards.
    if (PreparesTransaction(sql)) {
      script.error = Error(
          "PREPARE TRANSACTION cannot be run from the console: the prepared transaction would stay on the server, "
          "holding its locks, after the text ends",
          ErrorKind::kInvalid);
      return script;
    }
    const std::string text(sql);
    if (PQsendQuery(conn_, text.c_str()) == 0) {
      script.error = Error(TrimNewline(PQerrorMessage(conn_)));
      return script;
    }
    // Row by row, so that rows past the limits are dropped as they arrive
    // instead of being held.
    if (options.max_rows || options.max_bytes) PQsetSingleRowMode(conn_);
    std::optional<ResultSet> streaming;
    // Every result is taken, also after a failure, so the session is ready
    // for the next statement. A copy holds the session until it is ended:
    // till then libpq answers every call with the copy's result again.
    while (PGresult* res = NextResult(script.dropped_notifications)) {
      const ExecStatusType status = PQresultStatus(res);
      const bool binary = PQbinaryTuples(res) != 0;
      if (!script.error && status != PGRES_COPY_OUT && status != PGRES_COPY_IN && status != PGRES_COPY_BOTH) {
        Take(res, options, streaming, script);
      }
      PQclear(res);
      if (status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) RefuseCopyIn(script);
      if (status == PGRES_COPY_OUT) ReadCopyOut(binary, options, script);
      if (Broken()) break;
    }
    // A text of several statements is one transaction of the server's own,
    // rolled back at a failure. One that opened a transaction itself leaves
    // it aborted, where the session could run nothing more: end it.
    if (script.error) {
      if (PQtransactionStatus(conn_) == PQTRANS_INERROR) PQclear(PQexec(conn_, "ROLLBACK"));
      script.rolled_back = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    }
    return script;
  }

  Status Ping() override {
    Result<ResultSet> result = Execute("SELECT 1", {});
    if (!result) return Fail(result.error());
    return {};
  }

  bool InTransaction() const override {
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
  }

  Status Rollback() override {
    Result<ResultSet> result = Execute("ROLLBACK", {});
    if (!result) return Fail(result.error());
    return {};
  }

  // DISCARD ALL ends session settings (RESET ALL, which goes back to the
  // values the session started with: those of the dial's startup packet,
  // which outrank the database's and the role's), the role, advisory locks,
  // temporary tables, prepared statements, cursors and LISTEN. It cannot
  // run inside a transaction. Notifications that came in before it stay
  // queued in libpq until they are read: they are dropped here.
  bool Reset() override {
    if (Broken() || (InTransaction() && !Rollback())) return false;
    PGresult* res = PQexec(conn_, "DISCARD ALL");
    const bool discarded = res != nullptr && PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    DropNotifications();
    return discarded && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

  void Cancel() override {
    if (cancel_ == nullptr) return;
    char message[256];
    PQcancel(cancel_, message, sizeof message);
  }

  // A text can catch the cancellation and go on (a PL/pgSQL block's
  // EXCEPTION WHEN query_canceled): its backend is then ended from a second
  // session, which the same login may do and which ends the session's
  // transaction and locks with it. When none can be opened (the login at
  // its connection limit, say), the link is cut instead, so that the
  // waiting read ends; that ends nothing on the server.
  bool Stop() override {
    if (EndBackend()) return true;
    unreached_ = true;
    if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    return true;
  }

  // After a cut link the backend is ended as soon as a second session can
  // be opened; none within a few seconds means the text may still run.
  bool StillRunning() override {
    if (!unreached_) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!EndBackend()) {
      if (std::chrono::steady_clock::now() >= until) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  bool Broken() const override { return stuck_ || PQstatus(conn_) != CONNECTION_OK; }

 private:
  Result<ResultSet> Read(PGresult* res) {
    if (res == nullptr) return Fail(TrimNewline(PQerrorMessage(conn_)));
    ResultSet result;
    switch (PQresultStatus(res)) {
      case PGRES_COMMAND_OK:
      case PGRES_EMPTY_QUERY: {
        const std::string_view tuples = PQcmdTuples(res);
        result.affected = tuples.empty() ? 0 : std::stoll(std::string(tuples));
        return result;
      }
      case PGRES_TUPLES_OK:
        break;
      default:
        return Fail(StatementError(res));
    }
    result = Columns(res);
    AppendRows(res, result);
    return result;
  }

  // One result of a script; a table sent row by row (single-row mode)
  // gathers in `streaming` until the empty result that ends it.
  void Take(PGresult* res, const ScriptOptions& limits, std::optional<ResultSet>& streaming, ScriptResult& script) {
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_SINGLE_TUPLE) {
      if (!streaming) streaming = Columns(res);
      if (!streaming->truncated) KeepRow(*streaming, RowCells(res, 0), limits);
    } else if (status == PGRES_TUPLES_OK && streaming) {
      AddResult(script, std::move(*streaming));
      streaming.reset();
    } else if (Result<ResultSet> result = Read(res); result) {
      AddResult(script, std::move(*result));
    } else {
      script.error = result.error();
    }
  }

  // One statement's rows one by one, so that those past the limits are
  // dropped as they arrive instead of being held. Every result is taken, so
  // the session is ready for the next statement.
  Result<ResultSet> Stream(const std::string& text, const std::vector<const char*>& values,
                           const ScriptOptions& limits) {
    if (PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0) == 0) {
      return Fail(TrimNewline(PQerrorMessage(conn_)));
    }
    PQsetSingleRowMode(conn_);
    ScriptResult script;
    std::optional<ResultSet> streaming;
    while (PGresult* res = PQgetResult(conn_)) {
      if (!script.error) Take(res, limits, streaming, script);
      PQclear(res);
      if (Broken()) break;
    }
    if (script.error) return Fail(*script.error);
    if (script.results.empty()) return ResultSet{};
    return std::move(script.results.back());
  }

  static ResultSet Columns(PGresult* res) {
    ResultSet result;
    result.has_rows = true;
    const int columns = PQnfields(res);
    for (int c = 0; c < columns; ++c) result.columns.emplace_back(PQfname(res, c));
    return result;
  }

  static std::vector<json::Value> RowCells(PGresult* res, int row) {
    const int columns = PQnfields(res);
    std::vector<json::Value> cells;
    cells.reserve(columns);
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(res, row, c)) {
        cells.emplace_back(nullptr);
      } else {
        cells.push_back(Cell(PQftype(res, c), std::string_view(PQgetvalue(res, row, c),
                                                                static_cast<std::size_t>(PQgetlength(res, row, c)))));
      }
    }
    return cells;
  }

  static void AppendRows(PGresult* res, ResultSet& result) {
    const int rows = PQntuples(res);
    if (result.rows.empty()) result.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) result.rows.push_back(RowCells(res, r));
  }

  // COPY ... FROM STDIN waits for data that the console has none of: the
  // copy is ended as failed with the reason, and the server's answer to
  // that (its error) follows as the copy's result.
  void RefuseCopyIn(ScriptResult& script) {
    constexpr const char* kWhy =
        "COPY FROM STDIN cannot run in the console, which has no data to send to it; insert the rows with INSERT, "
        "or copy them from a file on the server";
    if (!script.error) script.error = Error(kWhy, ErrorKind::kInvalid);
    if (PQputCopyEnd(conn_, kWhy) != 1) stuck_ = true;
  }

  // COPY ... TO STDOUT: its rows (lines of text, or base64 of each binary
  // row) as a result table of one column within the limits; the rest are
  // read and dropped, which ends the copy. The copy's own result comes
  // next: its count, or the error that ended it (a cancellation too).
  void ReadCopyOut(bool binary, const ScriptOptions& limits, ScriptResult& script) {
    ResultSet copied;
    copied.has_rows = true;
    copied.columns = {"COPY"};
    char* data = nullptr;
    int size = 0;
    while ((size = PQgetCopyData(conn_, &data, 0)) > 0) {
      if (!script.error && !copied.truncated) {
        std::string_view row(data, static_cast<std::size_t>(size));
        if (!binary && row.ends_with('\n')) row.remove_suffix(1);
        std::vector<json::Value> cells;
        cells.emplace_back(binary ? Base64(row) : std::string(row));
        KeepRow(copied, std::move(cells), limits);
      }
      PQfreemem(data);
    }
    if (size == -2) stuck_ = true;
    PGresult* end = PQgetResult(conn_);
    if (!script.error) {
      if (Result<ResultSet> done = Read(end); done) {
        AddResult(script, std::move(copied));
      } else {
        script.error = done.error();
      }
    }
    PQclear(end);
  }

  static Error StatementError(PGresult* res) {
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    // Without a SQLSTATE the failure is the client's own (the link).
    const ErrorKind kind = state == nullptr ? ErrorKind::kOther : KindOf(state);
    if (primary == nullptr) return Error(TrimNewline(PQresultErrorMessage(res)), kind);
    return Error(fmt::format("ERROR: {} (SQLSTATE {})", primary, state == nullptr ? "" : state), kind);
  }

  // Ends the session's backend from a second session: true when the server
  // took the order (or the backend was gone already).
  bool EndBackend() {
    Result<PGconn*> other = OpenPg(params_, std::chrono::seconds(3));
    if (!other) return false;
    const std::string pid = std::to_string(backend_);
    const char* values[] = {pid.c_str()};
    PGresult* res = PQexecParams(*other, "SELECT pg_terminate_backend($1)", 1, nullptr, values, nullptr, nullptr, 0);
    const bool ended = PQresultStatus(res) == PGRES_TUPLES_OK;
    PQclear(res);
    PQfinish(*other);
    return ended;
  }

  // The next result of what runs, reading the server's answer as it comes
  // and dropping the notifications in it as they are read (counted in
  // `dropped`): libpq keeps every one until it is asked for it, and a
  // text's own LISTEN could fill memory with them. A cancellation or the
  // end of the backend ends the wait.
  PGresult* NextResult(std::int64_t& dropped) {
    while (true) {
      dropped += DropNotifications();
      if (PQisBusy(conn_) == 0) break;
      pollfd ready{.fd = PQsocket(conn_), .events = POLLIN, .revents = 0};
      if (ready.fd < 0) break;
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) break;
      if (PQconsumeInput(conn_) == 0) break;
    }
    PGresult* res = PQgetResult(conn_);
    dropped += DropNotifications();
    return res;
  }

  std::int64_t DropNotifications() {
    std::int64_t count = 0;
    while (PGnotify* notification = PQnotifies(conn_)) {
      PQfreemem(notification);
      ++count;
    }
    return count;
  }

  PGconn* conn_;
  PGcancel* cancel_;
  const int socket_;
  const int backend_;
  const ConnectParams params_;
  // Set by Stop when no second session could end the backend and only the
  // link was cut.
  std::atomic<bool> unreached_ = false;
  // A copy that could not be ended leaves libpq in its copy state.
  bool stuck_ = false;
};

}  // namespace

Result<std::unique_ptr<Connection>> DialPostgres(const ConnectParams& params) {
  Result<PGconn*> conn = OpenPg(params, params.connect_timeout);
  if (!conn) return Fail(conn.error());
  return std::make_unique<PgConnection>(*conn, params);
}

}  // namespace plivex::db
