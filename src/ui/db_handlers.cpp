// The database browser's API: the connection list, connect, disconnect,
// ping and credentials; table lists and structures; table pages; row
// edits; the SQL console.

#include "ui/db_handlers.h"

#include <charconv>

#include <fmt/format.h>

#include "base/path.h"
#include "base/unicode.h"
#include "db/credentials.h"
#include "db/catalog.h"
#include "db/manager.h"
#include "db/query.h"
#include "db/row_edit.h"
#include "ui/messages.h"
#include "ui/server.h"
#include "yaml/json_form.h"

namespace plivex::ui {
namespace {

// The directory of the configuration file, where the credentials live.
std::string CredentialsDir(const ServerContext& sc) { return Dir(sc.config_path); }

bool Configured(const ServerContext& sc, std::string_view name) {
  return sc.config.connections.contains(std::string(name));
}

// An answer of one or more members, written in key order.
ApiAnswer Members(int status, std::initializer_list<std::pair<std::string, json::Value>> members) {
  json::Object object = json::Object::Map();
  for (const auto& [key, value] : members) object.Set(key, value);
  return ApiAnswer{.status = status, .body = json::Value(std::move(object))};
}

Error NoManager() { return Error("database manager not initialized"); }
Error UnknownConnection() { return Error("connection not found", ErrorKind::kNotFound); }

// What stopped a connect or a row edit, as the page shows it. These two
// answer 400 whatever it was, a deadline or a lost link included: the
// browser's API has always said so for them.
Error WriterError(const Error& error) {
  return Error::WithCause(FriendlyDBError(error.message()), error, ErrorKind::kInvalid);
}

// What stopped reading the catalogue or a page. The browser's API answers
// 500 for all of it, a sort or filter the request got wrong included, so
// the driver's kind (kept for the callers that tell refusals apart) stays
// in the cause, under the program's own.
Error ReaderError(const Error& error) { return Error::Internal(error); }

// The open pool of the request's connection.
Result<std::shared_ptr<db::Pool>> OpenPool(const ServerContext& sc, std::string_view name) {
  if (sc.db == nullptr) return Fail(NoManager());
  std::shared_ptr<db::Pool> pool = sc.db->GetDB(name);
  if (!pool) return Fail("not connected", ErrorKind::kInvalid);
  if (!Configured(sc, name)) return Fail(UnknownConnection());
  return pool;
}

// The pool of the request's connection and the table named in the path, as
// the catalogue spells it: kNotFound when the catalogue lacks it, else the
// listing's failure is the server's.
struct TableRef {
  std::shared_ptr<db::Pool> pool;
  std::string table;
};

Result<TableRef> OpenTable(const ServerContext& sc, const ApiRequest& request) {
  Result<std::shared_ptr<db::Pool>> pool = OpenPool(sc, request.Param("connection"));
  if (!pool) return Fail(pool.error());
  Result<std::string> table = db::ResolveTable(**pool, request.Param("table"));
  if (!table && table.error().kind() != ErrorKind::kNotFound) return Fail(ReaderError(table.error()));
  if (!table) return Fail(table.error());
  return TableRef{.pool = std::move(*pool), .table = std::move(*table)};
}

// Where the structure and the row routes start: the pool, the table's
// catalogue spelling and its columns, with their names apart (what a row
// body and a key column may name).
struct RowTarget {
  std::shared_ptr<db::Pool> pool;
  std::string table;
  std::vector<db::ColumnInfo> info;
  std::vector<std::string> columns;
};

Result<RowTarget> Target(const ServerContext& sc, const ApiRequest& request) {
  Result<TableRef> ref = OpenTable(sc, request);
  if (!ref) return Fail(ref.error());
  Result<std::vector<db::ColumnInfo>> info = db::GetColumns(*ref->pool, ref->table);
  if (!info) return Fail(ReaderError(info.error()));
  RowTarget target{
      .pool = std::move(ref->pool), .table = std::move(ref->table), .info = std::move(*info), .columns = {}};
  for (const db::ColumnInfo& column : target.info) target.columns.push_back(column.name);
  return target;
}

// A whole positive number, else the default.
std::int64_t Positive(const std::optional<std::string>& text, std::int64_t fallback) {
  if (!text) return fallback;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || ptr != text->data() + text->size() || value <= 0) return fallback;
  return value;
}

std::vector<db::Filter> ParseFilters(const ApiRequest& request) {
  std::vector<std::string> cols, ops, vals;
  for (const auto& [key, value] : request.query) {
    if (key == "filterCol") cols.push_back(value);
    if (key == "filterOp") ops.push_back(value);
    if (key == "filterVal") vals.push_back(value);
  }
  std::vector<db::Filter> filters;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    filters.push_back({.col = cols[i], .op = i < ops.size() ? ops[i] : "", .val = i < vals.size() ? vals[i] : ""});
  }
  return filters;
}

// The column a page is sorted by when the request names none: "id" when the
// table has it in any letter case, else its first column.
std::string DefaultSortColumn(db::Pool& pool, std::string_view table) {
  Result<std::vector<db::ColumnInfo>> columns = db::GetColumns(pool, table);
  if (!columns || columns->empty()) return "id";
  for (const db::ColumnInfo& column : *columns) {
    if (EqualFold(column.name, "id")) return "id";
  }
  return columns->front().name;
}

json::Value Strings(const std::vector<std::string>& items) { return json::Value(json::Array(items.begin(), items.end())); }

// --- connections and credentials ---

Result<ApiAnswer> ListConnections(const ServerContext& sc, const ApiRequest&) {
  std::vector<ConnectionAnswer> list;
  for (const std::string& name : sc.config.ConnectionNames()) {
    list.push_back({.name = name,
                    .driver = sc.config.connections.at(name).driver,
                    .connected = sc.db != nullptr && sc.db->GetDB(name) != nullptr});
  }
  return RecordAnswer(200, list);
}

Result<ApiAnswer> Connect(const ServerContext& sc, const ApiRequest& request) {
  const std::string& name = request.Param("name");
  if (!Configured(sc, name)) return Fail(UnknownConnection());
  if (sc.db == nullptr) return Fail(NoManager());
  Result<std::shared_ptr<db::Pool>> pool = sc.db->Connect(name);
  if (!pool) return Fail(WriterError(pool.error()));
  return Members(200, {{"connected", true}});
}

Result<ApiAnswer> Disconnect(const ServerContext& sc, const ApiRequest& request) {
  if (sc.db != nullptr) sc.db->Disconnect(request.Param("name"));
  return Members(200, {{"connected", false}});
}

// A failed ping is an answer of its own, not an error.
Result<ApiAnswer> Ping(const ServerContext& sc, const ApiRequest& request) {
  if (sc.db == nullptr) return RecordAnswer(200, PingAnswer{.error = NoManager().message(), .ok = false});
  if (Status status = sc.db->Ping(request.Param("name")); !status) {
    return RecordAnswer(200, PingAnswer{.error = FriendlyDBError(status.error().message()), .ok = false});
  }
  return RecordAnswer(200, PingAnswer{.error = std::nullopt, .ok = true});
}

Result<ApiAnswer> GetCredentials(const ServerContext& sc, const ApiRequest& request) {
  const std::string& name = request.Param("name");
  if (!Configured(sc, name)) return Fail(UnknownConnection());
  Result<db::CredentialSet> set = db::LoadCredentials(CredentialsDir(sc));
  // The loader's reason names the file (a line or the file too long, a
  // link leading out); none of it comes from the file's lines.
  if (!set) return Fail(Error::Wrap("failed to load credentials", set.error(), ErrorKind::kInternal));
  // The password never goes back to the page.
  const db::ConnCredentials credentials = db::CredentialsOf(*set, name);
  return RecordAnswer(200, CredentialsAnswer{.host = credentials.host,
                                      .port = credentials.port,
                                      .user = credentials.user,
                                      .dbname = credentials.dbname});
}

Result<ApiAnswer> SaveCredentials(const ServerContext& sc, const ApiRequest& request) {
  const std::string& name = request.Param("name");
  if (!Configured(sc, name)) return Fail(UnknownConnection());
  Result<CredentialsRequest> body = DecodeRequest<CredentialsRequest>(request.body);
  if (!body) return Fail("invalid request body", ErrorKind::kInvalid);
  const db::CredentialsUpdate update{.host = std::move(body->host),
                                     .port = std::move(body->port),
                                     .user = std::move(body->user),
                                     .pass = std::move(body->pass),
                                     .dbname = std::move(body->dbname)};
  Status saved = db::SaveCredentials(CredentialsDir(sc), name, update);
  if (!saved) {
    if (saved.error().kind() == ErrorKind::kInvalid) return Fail(saved.error());
    // As for loading: the reason names the file and what is wrong with it,
    // never a value of it.
    return Fail(Error::Wrap("failed to save credentials", saved.error(), ErrorKind::kInternal));
  }
  return Members(200, {{"saved", true}});
}

// --- tables ---

Result<ApiAnswer> ListTables(const ServerContext& sc, const ApiRequest& request) {
  Result<std::shared_ptr<db::Pool>> pool = OpenPool(sc, request.Param("connection"));
  if (!pool) return Fail(pool.error());
  Result<std::vector<db::TableInfo>> tables = db::ListTables(**pool);
  if (!tables) return Fail(ReaderError(tables.error()));
  json::Array list;
  for (const db::TableInfo& table : *tables) list.push_back(db::ToJSON(table));
  return ApiAnswer{.status = 200, .body = json::Value(std::move(list))};
}

Result<ApiAnswer> GetTableStructure(const ServerContext& sc, const ApiRequest& request) {
  Result<RowTarget> target = Target(sc, request);
  if (!target) return Fail(target.error());
  db::Pool& pool = *target->pool;
  Result<std::vector<db::IndexInfo>> indexes = db::GetIndexes(pool, target->table);
  if (!indexes) return Fail(ReaderError(indexes.error()));
  Result<std::vector<db::ForeignKeyInfo>> keys = db::GetForeignKeys(pool, target->table);
  if (!keys) return Fail(ReaderError(keys.error()));
  Result<db::RowKey> row_key = db::RowKeyOf(pool, target->table, target->info);
  if (!row_key) return Fail(ReaderError(row_key.error()));
  json::Array column_list, index_list, key_list;
  for (const auto& column : target->info) column_list.push_back(db::ToJSON(column));
  for (const auto& index : *indexes) index_list.push_back(db::ToJSON(index));
  for (const auto& key : *keys) key_list.push_back(db::ToJSON(key));
  // What addresses a row in the grid's edits, or why nothing does.
  return ApiAnswer{.status = 200,
                   .body = json::RecordBuilder()
                               .Always("columns", std::move(column_list))
                               .Always("indexes", std::move(index_list))
                               .Always("foreignKeys", std::move(key_list))
                               .Always("rowKey", Strings(row_key->columns))
                               .WhenNotEmpty("readOnly", row_key->read_only)
                               .Build()};
}

Result<ApiAnswer> GetTableData(const ServerContext& sc, const ApiRequest& request) {
  Result<TableRef> ref = OpenTable(sc, request);
  if (!ref) return Fail(ref.error());
  db::Pool& pool = *ref->pool;
  const std::string& table = ref->table;
  const std::int64_t page = Positive(request.Query("page"), 1);
  const std::int64_t per_page = std::min(Positive(request.Query("perPage"), 50), db::kMaxPageRows);
  std::string sort_col = request.Query("sortCol").value_or("");
  std::string sort_dir = request.Query("sortDir").value_or("");
  if (sort_dir.empty()) sort_dir = "asc";
  if (sort_col.empty()) sort_col = DefaultSortColumn(pool, table);
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(page - 1, per_page, &offset)) return Fail("page out of range");
  Result<db::Page> rows = db::FetchRows(pool, table, sort_col, sort_dir, per_page, offset, ParseFilters(request));
  // The server's, as ReaderError says.
  if (!rows) return Fail(Error::WithCause(FriendlyDBError(rows.error().message()), rows.error(), ErrorKind::kInternal));
  return Members(200, {{"columns", Strings(rows->columns)},
                       {"limited", rows->limited},
                       {"page", page},
                       {"perPage", per_page},
                       {"rows", json::Value(json::Array(std::move(rows->rows)))},
                       {"total", rows->total}});
}

// --- rows ---

// The row a request addresses: the path's key column and value, then each
// further key column of the query string ("keyCol", with the "keyVal" of
// the same position), as a table with a key of several columns needs. Each
// must be a column of the table; whether together they are its key is the
// writer's to tell.
Result<db::RowValues> RowAddress(const RowTarget& target, const ApiRequest& request) {
  db::RowValues key = {{request.Param("pkCol"), request.Param("pkVal")}};
  std::vector<std::string> vals;
  for (const auto& [name, value] : request.query) {
    if (name == "keyCol") key.emplace_back(value, std::nullopt);
    if (name == "keyVal") vals.push_back(value);
  }
  for (std::size_t i = 1; i < key.size(); ++i) {
    if (i - 1 >= vals.size()) return Fail("invalid row key: a key column has no value", ErrorKind::kInvalid);
    key[i].second = vals[i - 1];
  }
  for (const auto& [name, value] : key) {
    if (!db::ResolveIdentifier(name, target.columns)) return Fail("invalid pk column", ErrorKind::kInvalid);
  }
  return key;
}

// An edit that matched no row answers 404: the row is not there. One that
// would have changed several was undone, and says so.
Result<ApiAnswer> Edited(const Result<std::int64_t>& affected) {
  if (!affected && affected.error().kind() == ErrorKind::kConflict) return Fail(affected.error());
  if (!affected) return Fail(WriterError(affected.error()));
  if (*affected == 0) return Fail("row not found", ErrorKind::kNotFound);
  return Members(200, {{"affected", *affected}, {"success", true}});
}

Result<ApiAnswer> InsertRow(const ServerContext& sc, const ApiRequest& request) {
  Result<RowTarget> target = Target(sc, request);
  if (!target) return Fail(target.error());
  Result<RowRequest> row = DecodeRequest<RowRequest>(request.body);
  if (!row) return Fail("invalid request body", ErrorKind::kInvalid);
  Result<std::int64_t> inserted = db::InsertRow(*target->pool, target->table, row->values, target->info);
  if (!inserted) return Fail(WriterError(inserted.error()));
  return Members(201, {{"success", true}});
}

Result<ApiAnswer> UpdateRow(const ServerContext& sc, const ApiRequest& request) {
  Result<RowTarget> target = Target(sc, request);
  if (!target) return Fail(target.error());
  Result<db::RowValues> key = RowAddress(*target, request);
  if (!key) return Fail(key.error());
  Result<RowRequest> row = DecodeRequest<RowRequest>(request.body);
  if (!row) return Fail("invalid request body", ErrorKind::kInvalid);
  return Edited(db::UpdateRow(*target->pool, target->table, *key, row->values, target->info));
}

Result<ApiAnswer> DeleteRow(const ServerContext& sc, const ApiRequest& request) {
  Result<RowTarget> target = Target(sc, request);
  if (!target) return Fail(target.error());
  Result<db::RowValues> key = RowAddress(*target, request);
  if (!key) return Fail(key.error());
  return Edited(db::DeleteRow(*target->pool, target->table, *key, target->info));
}

// --- console ---

Result<ApiAnswer> ExecuteQuery(const ServerContext& sc, const ApiRequest& request) {
  Result<std::shared_ptr<db::Pool>> pool = OpenPool(sc, request.Param("connection"));
  if (!pool) return Fail(pool.error());
  Result<QueryRequest> body = DecodeRequest<QueryRequest>(request.body);
  if (!body) return Fail("invalid request", ErrorKind::kInvalid);
  if (TrimSpace(body->sql).empty()) return Fail("empty query", ErrorKind::kInvalid);
  // A failing statement is an answer of its own: the engine's text as it is.
  Result<db::ConsoleResult> result = db::ExecuteQuery(**pool, body->sql, sc.db->settings().console_timeout);
  if (!result) return Members(200, {{"error", result.error().message()}});
  ApiAnswer answer = Members(200, {{"affected", result->affected},
                                   {"columns", Strings(result->columns)},
                                   {"duration", fmt::format("{:.2f}s", result->seconds)},
                                   {"limited", result->limited},
                                   {"rows", json::Value(json::Array(std::move(result->rows)))}});
  // Written only when it happened: the text left a transaction open, and
  // nothing done in it was kept.
  if (result->rolled_back) answer.body.as_object().Set("rolledBack", true);
  // Notifications the text's own LISTEN received are not shown: said, with
  // their count, only when there were some.
  if (result->dropped_notifications > 0) {
    answer.body.as_object().Set("notificationsDropped", result->dropped_notifications);
  }
  return answer;
}

}  // namespace

std::string FriendlyDBError(std::string_view text) {
  const std::string lower = ToLower(text);
  struct Rule {
    std::string_view marker;
    std::string_view text;
  };
  static constexpr Rule kRules[] = {
      {"access denied", "connection failed: access denied — check username and password"},
      {"connection refused", "connection failed: server not reachable — check host and port"},
      {"no such host", "connection failed: hostname not found"},
      {"timeout", "connection failed: connection timed out"},
      {"authentication failed", "connection failed: authentication failed — check credentials"},
  };
  for (const Rule& rule : kRules) {
    if (lower.find(rule.marker) != std::string::npos) return std::string(rule.text);
  }
  if (text.find('@') == std::string_view::npos) return std::string(text);
  if (text.find("tcp(") != std::string_view::npos || text.find("://") != std::string_view::npos) {
    return "connection failed: check credentials and server settings";
  }
  return std::string(text);
}

void AddDBRoutes(RouteTable& routes) {
  routes.Add("GET", "/api/db/connections", Answering(ListConnections));
  routes.Add("POST", "/api/db/connections/{name}/connect", Answering(Connect));
  routes.Add("POST", "/api/db/connections/{name}/disconnect", Answering(Disconnect));
  routes.Add("GET", "/api/db/connections/{name}/ping", Answering(Ping));
  routes.Add("GET", "/api/db/connections/{name}/credentials", Answering(GetCredentials));
  routes.Add("POST", "/api/db/connections/{name}/credentials", Answering(SaveCredentials));
  routes.Add("GET", "/api/db/{connection}/tables", Answering(ListTables));
  routes.Add("GET", "/api/db/{connection}/tables/{table}/structure", Answering(GetTableStructure));
  routes.Add("GET", "/api/db/{connection}/tables/{table}/data", Answering(GetTableData));
  routes.Add("POST", "/api/db/{connection}/tables/{table}/rows", Answering(InsertRow));
  routes.Add("PUT", "/api/db/{connection}/tables/{table}/rows/{pkCol}/{pkVal}", Answering(UpdateRow));
  routes.Add("DELETE", "/api/db/{connection}/tables/{table}/rows/{pkCol}/{pkVal}", Answering(DeleteRow));
  routes.Add("POST", "/api/db/{connection}/query", Answering(ExecuteQuery));
}

}  // namespace plivex::ui
