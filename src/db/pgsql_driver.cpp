// The PostgreSQL client (libpq). Sessions show timestamps with time zone in
// UTC, so a value's instant is never moved by the server's zone setting.

#include <libpq-fe.h>

#include <fmt/format.h>

#include "db/driver_internal.h"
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

// "\x0a1b" (bytea's hex output) as bytes; other text unchanged.
std::string DecodeBytea(std::string_view text) {
  if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text);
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

class PgConnection final : public Connection {
 public:
  explicit PgConnection(PGconn* conn) : conn_(conn), cancel_(PQgetCancel(conn)) {
    PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
  }
  ~PgConnection() override {
    if (cancel_ != nullptr) PQfreeCancel(cancel_);
    PQfinish(conn_);
  }

  Result<ResultSet> Execute(std::string_view sql, std::span<const Param> params) override {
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
    PGresult* res = PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    Result<ResultSet> result = Read(res);
    PQclear(res);
    return result;
  }

  ScriptResult ExecuteScript(std::string_view sql, const ScriptOptions& options) override {
    ScriptResult script;
    const std::string text(sql);
    if (PQsendQuery(conn_, text.c_str()) == 0) {
      script.error = Error(TrimNewline(PQerrorMessage(conn_)));
      return script;
    }
    // Row by row, so that rows past the limit are dropped as they arrive
    // instead of being held.
    if (options.max_rows) PQsetSingleRowMode(conn_);
    std::optional<ResultSet> streaming;
    // Every result is taken, also after a failure, so the session is ready
    // for the next statement.
    while (PGresult* res = PQgetResult(conn_)) {
      if (!script.error) Take(res, options.max_rows, streaming, script);
      PQclear(res);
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
  // values the session started with: the dial's client encoding and time
  // zone), the role, advisory locks, temporary tables, prepared statements,
  // cursors and LISTEN. It cannot run inside a transaction.
  bool Reset() override {
    if (Broken() || (InTransaction() && !Rollback())) return false;
    PGresult* res = PQexec(conn_, "DISCARD ALL");
    const bool discarded = res != nullptr && PQresultStatus(res) == PGRES_COMMAND_OK;
    PQclear(res);
    return discarded && PQtransactionStatus(conn_) == PQTRANS_IDLE;
  }

  void Cancel() override {
    if (cancel_ == nullptr) return;
    char message[256];
    PQcancel(cancel_, message, sizeof message);
  }

  bool Broken() const override { return PQstatus(conn_) != CONNECTION_OK; }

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
  void Take(PGresult* res, std::optional<std::size_t> max_rows, std::optional<ResultSet>& streaming,
            ScriptResult& script) {
    const ExecStatusType status = PQresultStatus(res);
    if (status == PGRES_SINGLE_TUPLE) {
      if (!streaming) streaming = Columns(res);
      if (max_rows && streaming->rows.size() >= *max_rows) {
        streaming->truncated = true;
      } else {
        AppendRows(res, *streaming);
      }
    } else if (status == PGRES_TUPLES_OK && streaming) {
      script.results.push_back(std::move(*streaming));
      streaming.reset();
    } else if (Result<ResultSet> result = Read(res); result) {
      script.results.push_back(std::move(*result));
    } else {
      script.error = result.error();
    }
  }

  static ResultSet Columns(PGresult* res) {
    ResultSet result;
    result.has_rows = true;
    const int columns = PQnfields(res);
    for (int c = 0; c < columns; ++c) result.columns.emplace_back(PQfname(res, c));
    return result;
  }

  static void AppendRows(PGresult* res, ResultSet& result) {
    const int columns = PQnfields(res);
    const int rows = PQntuples(res);
    if (result.rows.empty()) result.rows.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      std::vector<json::Value> cells;
      cells.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(res, r, c)) {
          cells.emplace_back(nullptr);
        } else {
          cells.push_back(Cell(PQftype(res, c), std::string_view(PQgetvalue(res, r, c),
                                                                  static_cast<std::size_t>(PQgetlength(res, r, c)))));
        }
      }
      result.rows.push_back(std::move(cells));
    }
  }

  static Error StatementError(PGresult* res) {
    const char* primary = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
    // Without a SQLSTATE the failure is the client's own (the link).
    const ErrorKind kind = state == nullptr ? ErrorKind::kOther : KindOf(state);
    if (primary == nullptr) return Error(TrimNewline(PQresultErrorMessage(res)), kind);
    return Error(fmt::format("ERROR: {} (SQLSTATE {})", primary, state == nullptr ? "" : state), kind);
  }

  PGconn* conn_;
  PGcancel* cancel_;
};

}  // namespace

Result<std::unique_ptr<Connection>> DialPostgres(const ConnectParams& params) {
  const std::string timeout = std::to_string(std::max<std::int64_t>(1, (params.connect_timeout.count() + 999) / 1000));
  // Each fact is its own parameter and the database name is not expanded as
  // a connection string, so no value can carry options of its own.
  const char* keys[] = {"host",   "port",            "user",    "password",         "dbname",
                        "connect_timeout", "client_encoding", "options", nullptr};
  const char* values[] = {params.host.c_str(),   params.port.c_str(), params.user.c_str(),
                          params.pass.c_str(),   params.dbname.c_str(), timeout.c_str(),
                          "UTF8",                "-c TimeZone=UTC",   nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (conn == nullptr) return Fail("out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    Error error(TrimNewline(PQerrorMessage(conn)));
    PQfinish(conn);
    return Fail(std::move(error));
  }
  return std::make_unique<PgConnection>(conn);
}

}  // namespace plivex::db
