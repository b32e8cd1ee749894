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
#include "json/decode.h"
#include "ui/server.h"

namespace plivex::ui {
namespace {

// The directory of the configuration file, where the credentials live.
std::string CredentialsDir(const ServerContext& sc) { return Dir(sc.config_path); }

bool Configured(const ServerContext& sc, std::string_view name) {
  return sc.config.connections.contains(std::string(name));
}

void WriteObject(ApiResponse& response, int status, std::initializer_list<std::pair<std::string, json::Value>> members) {
  json::Object object = json::Object::Map();
  for (const auto& [key, value] : members) object.Set(key, value);
  WriteJson(response, status, json::Value(std::move(object)));
}

// The open pool of the request's connection, or none with the error
// already answered.
std::shared_ptr<db::Pool> OpenPool(const ServerContext& sc, std::string_view name, ApiResponse& response) {
  if (sc.db == nullptr) {
    WriteError(response, 500, "database manager not initialized");
    return nullptr;
  }
  std::shared_ptr<db::Pool> pool = sc.db->GetDB(name);
  if (!pool) {
    WriteError(response, 400, "not connected");
    return nullptr;
  }
  if (!Configured(sc, name)) {
    WriteError(response, 404, "connection not found");
    return nullptr;
  }
  return pool;
}

// The table named in the path, as the catalogue spells it, or none with the
// error answered (500 when the listing fails, 404 when it lacks the name).
std::optional<std::string> Table(db::Pool& pool, const ApiRequest& request, ApiResponse& response) {
  Result<std::string> table = db::ResolveTable(pool, request.Param("table"));
  if (!table) {
    WriteError(response, table.error().kind() == ErrorKind::kNotFound ? 404 : 500, table.error().message());
    return std::nullopt;
  }
  return *table;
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

// A row body: an object whose values are texts or null; the JSON null counts
// as an object without members.
std::optional<db::RowValues> RowBody(std::string_view body) {
  Result<json::Value> value = json::Decode(body, json::Trailing::kIgnore);
  if (!value) return std::nullopt;
  db::RowValues values;
  if (value->is_null()) return values;
  if (!value->is_object()) return std::nullopt;
  for (const json::Member& member : value->as_object()) {
    if (member.value.is_null()) {
      values.emplace_back(member.key, std::nullopt);
    } else if (member.value.is_string()) {
      values.emplace_back(member.key, member.value.as_string());
    } else {
      return std::nullopt;
    }
  }
  return values;
}

// 400 for what the request itself got wrong, the friendly text otherwise.
void WriteWriterError(ApiResponse& response, const Error& error) {
  WriteError(response, 400, FriendlyDBError(error.message()));
}

// --- connections and credentials ---

void ListConnections(const ServerContext& sc, const ApiRequest&, ApiResponse& response) {
  json::Array list;
  for (const std::string& name : sc.config.ConnectionNames()) {
    list.push_back(json::RecordBuilder()
                       .Always("name", name)
                       .Always("driver", sc.config.connections.at(name).driver)
                       .Always("connected", sc.db != nullptr && sc.db->GetDB(name) != nullptr)
                       .Build());
  }
  WriteJson(response, 200, json::Value(std::move(list)));
}

void Connect(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  const std::string& name = request.Param("name");
  if (!Configured(sc, name)) return WriteError(response, 404, "connection not found");
  if (sc.db == nullptr) return WriteError(response, 500, "database manager not initialized");
  Result<std::shared_ptr<db::Pool>> pool = sc.db->Connect(name);
  if (!pool) return WriteError(response, 400, FriendlyDBError(pool.error().message()));
  WriteObject(response, 200, {{"connected", true}});
}

void Disconnect(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  if (sc.db != nullptr) sc.db->Disconnect(request.Param("name"));
  WriteObject(response, 200, {{"connected", false}});
}

void Ping(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  if (sc.db == nullptr) {
    return WriteJson(response, 200,
                     json::RecordBuilder().Always("error", "database manager not initialized").Always("ok", false).Build());
  }
  Status status = sc.db->Ping(request.Param("name"));
  if (!status) {
    return WriteJson(response, 200,
                     json::RecordBuilder().Always("error", FriendlyDBError(status.error().message())).Always("ok", false).Build());
  }
  WriteObject(response, 200, {{"ok", true}});
}

void GetCredentials(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  const std::string& name = request.Param("name");
  if (!Configured(sc, name)) return WriteError(response, 404, "connection not found");
  Result<db::CredentialSet> set = db::LoadCredentials(CredentialsDir(sc));
  if (!set) return WriteError(response, 500, "failed to load credentials");
  // The password never goes back to the page.
  const db::ConnCredentials credentials = db::CredentialsOf(*set, name);
  WriteJson(response, 200,
            json::RecordBuilder()
                .Always("host", credentials.host)
                .Always("port", credentials.port)
                .Always("user", credentials.user)
                .Always("dbname", credentials.dbname)
                .Build());
}

void SaveCredentials(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  const std::string& name = request.Param("name");
  if (!Configured(sc, name)) return WriteError(response, 404, "connection not found");
  Result<json::Value> body = json::Decode(request.body, json::Trailing::kIgnore);
  if (!body || !(body->is_object() || body->is_null())) return WriteError(response, 400, "invalid request body");
  db::CredentialsUpdate update;
  if (body->is_object()) {
    for (const json::Member& member : body->as_object()) {
      std::string* field = nullptr;
      if (EqualFold(member.key, "host")) field = &update.host;
      if (EqualFold(member.key, "port")) field = &update.port;
      if (EqualFold(member.key, "user")) field = &update.user;
      if (EqualFold(member.key, "dbname")) field = &update.dbname;
      const bool pass = EqualFold(member.key, "pass");
      if (field == nullptr && !pass) continue;
      if (!member.value.is_string()) return WriteError(response, 400, "invalid request body");
      // Without "pass" the stored password stays; an empty one is stored.
      if (pass) {
        update.pass = member.value.as_string();
      } else {
        *field = member.value.as_string();
      }
    }
  }
  Status saved = db::SaveCredentials(CredentialsDir(sc), name, update);
  if (!saved) {
    if (saved.error().kind() == ErrorKind::kInvalid) return WriteError(response, 400, saved.error().message());
    return WriteError(response, 500, "failed to save credentials");
  }
  WriteObject(response, 200, {{"saved", true}});
}

// --- tables ---

void ListTables(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::shared_ptr<db::Pool> pool = OpenPool(sc, request.Param("connection"), response);
  if (!pool) return;
  Result<std::vector<db::TableInfo>> tables = db::ListTables(*pool);
  if (!tables) return WriteError(response, 500, tables.error().message());
  json::Array list;
  for (const db::TableInfo& table : *tables) list.push_back(db::ToJSON(table));
  WriteJson(response, 200, json::Value(std::move(list)));
}

void GetTableStructure(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::shared_ptr<db::Pool> pool = OpenPool(sc, request.Param("connection"), response);
  if (!pool) return;
  std::optional<std::string> table = Table(*pool, request, response);
  if (!table) return;
  Result<std::vector<db::ColumnInfo>> columns = db::GetColumns(*pool, *table);
  if (!columns) return WriteError(response, 500, columns.error().message());
  Result<std::vector<db::IndexInfo>> indexes = db::GetIndexes(*pool, *table);
  if (!indexes) return WriteError(response, 500, indexes.error().message());
  Result<std::vector<db::ForeignKeyInfo>> keys = db::GetForeignKeys(*pool, *table);
  if (!keys) return WriteError(response, 500, keys.error().message());
  json::Array column_list, index_list, key_list;
  for (const auto& column : *columns) column_list.push_back(db::ToJSON(column));
  for (const auto& index : *indexes) index_list.push_back(db::ToJSON(index));
  for (const auto& key : *keys) key_list.push_back(db::ToJSON(key));
  WriteJson(response, 200,
            json::RecordBuilder()
                .Always("columns", std::move(column_list))
                .Always("indexes", std::move(index_list))
                .Always("foreignKeys", std::move(key_list))
                .Build());
}

void GetTableData(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::shared_ptr<db::Pool> pool = OpenPool(sc, request.Param("connection"), response);
  if (!pool) return;
  std::optional<std::string> table = Table(*pool, request, response);
  if (!table) return;
  const std::int64_t page = Positive(request.Query("page"), 1);
  const std::int64_t per_page = Positive(request.Query("perPage"), 50);
  std::string sort_col = request.Query("sortCol").value_or("");
  std::string sort_dir = request.Query("sortDir").value_or("");
  if (sort_dir.empty()) sort_dir = "asc";
  if (sort_col.empty()) sort_col = DefaultSortColumn(*pool, *table);
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(page - 1, per_page, &offset)) return WriteError(response, 500, "page out of range");
  Result<db::Page> rows = db::FetchRows(*pool, *table, sort_col, sort_dir, per_page, offset, ParseFilters(request));
  if (!rows) {
    return WriteError(response, rows.error().kind() == ErrorKind::kInvalid ? 400 : 500,
                      FriendlyDBError(rows.error().message()));
  }
  json::Object body = json::Object::Map();
  body.Set("columns", Strings(rows->columns));
  body.Set("page", page);
  body.Set("perPage", per_page);
  body.Set("rows", json::Value(json::Array(std::move(rows->rows))));
  body.Set("total", rows->total);
  WriteJson(response, 200, json::Value(std::move(body)));
}

// --- rows ---

// What the three row routes share: the pool, the table's catalogue spelling
// and its column names; none with the error answered.
struct RowTarget {
  std::shared_ptr<db::Pool> pool;
  std::string table;
  std::vector<std::string> columns;
};

std::optional<RowTarget> Target(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::shared_ptr<db::Pool> pool = OpenPool(sc, request.Param("connection"), response);
  if (!pool) return std::nullopt;
  std::optional<std::string> table = Table(*pool, request, response);
  if (!table) return std::nullopt;
  Result<std::vector<db::ColumnInfo>> columns = db::GetColumns(*pool, *table);
  if (!columns) {
    WriteError(response, 500, columns.error().message());
    return std::nullopt;
  }
  RowTarget target{.pool = std::move(pool), .table = std::move(*table), .columns = {}};
  for (const db::ColumnInfo& column : *columns) target.columns.push_back(column.name);
  return target;
}

// The key column as the catalogue spells it, or none with 400 answered.
std::optional<std::string> KeyColumn(const RowTarget& target, const ApiRequest& request, ApiResponse& response) {
  Result<std::string> column = db::ResolveIdentifier(request.Param("pkCol"), target.columns);
  if (!column) {
    WriteError(response, 400, "invalid pk column");
    return std::nullopt;
  }
  return *column;
}

// An edit that matched no row answers 404: the row is not there.
void WriteEdited(ApiResponse& response, const Result<std::int64_t>& affected) {
  if (!affected) return WriteWriterError(response, affected.error());
  if (*affected == 0) return WriteError(response, 404, "row not found");
  WriteObject(response, 200, {{"affected", *affected}, {"success", true}});
}

void InsertRow(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::optional<RowTarget> target = Target(sc, request, response);
  if (!target) return;
  std::optional<db::RowValues> values = RowBody(request.body);
  if (!values) return WriteError(response, 400, "invalid request body");
  Result<std::int64_t> inserted = db::InsertRow(*target->pool, target->table, *values, target->columns);
  if (!inserted) return WriteWriterError(response, inserted.error());
  WriteObject(response, 201, {{"success", true}});
}

void UpdateRow(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::optional<RowTarget> target = Target(sc, request, response);
  if (!target) return;
  std::optional<std::string> key = KeyColumn(*target, request, response);
  if (!key) return;
  std::optional<db::RowValues> values = RowBody(request.body);
  if (!values) return WriteError(response, 400, "invalid request body");
  WriteEdited(response,
              db::UpdateRow(*target->pool, target->table, *key, request.Param("pkVal"), *values, target->columns));
}

void DeleteRow(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::optional<RowTarget> target = Target(sc, request, response);
  if (!target) return;
  std::optional<std::string> key = KeyColumn(*target, request, response);
  if (!key) return;
  WriteEdited(response, db::DeleteRow(*target->pool, target->table, *key, request.Param("pkVal")));
}

// --- console ---

void ExecuteQuery(const ServerContext& sc, const ApiRequest& request, ApiResponse& response) {
  std::shared_ptr<db::Pool> pool = OpenPool(sc, request.Param("connection"), response);
  if (!pool) return;
  Result<json::Value> body = json::Decode(request.body, json::Trailing::kIgnore);
  if (!body || !(body->is_object() || body->is_null())) return WriteError(response, 400, "invalid request");
  std::string sql;
  if (const json::Value* text = body->Find("sql"); text != nullptr && !text->is_null()) {
    if (!text->is_string()) return WriteError(response, 400, "invalid request");
    sql = text->as_string();
  }
  if (TrimSpace(sql).empty()) return WriteError(response, 400, "empty query");
  // A failing statement is an answer of its own: the engine's text as it is.
  Result<db::ConsoleResult> result = db::ExecuteQuery(*pool, sql, sc.db->settings().console_timeout);
  if (!result) return WriteObject(response, 200, {{"error", result.error().message()}});
  json::Object answer = json::Object::Map();
  answer.Set("affected", result->affected);
  answer.Set("columns", Strings(result->columns));
  answer.Set("duration", fmt::format("{:.2f}s", result->seconds));
  answer.Set("limited", result->limited);
  answer.Set("rows", json::Value(json::Array(std::move(result->rows))));
  WriteJson(response, 200, json::Value(std::move(answer)));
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
  routes.Add("GET", "/api/db/connections", ListConnections);
  routes.Add("POST", "/api/db/connections/{name}/connect", Connect);
  routes.Add("POST", "/api/db/connections/{name}/disconnect", Disconnect);
  routes.Add("GET", "/api/db/connections/{name}/ping", Ping);
  routes.Add("GET", "/api/db/connections/{name}/credentials", GetCredentials);
  routes.Add("POST", "/api/db/connections/{name}/credentials", SaveCredentials);
  routes.Add("GET", "/api/db/{connection}/tables", ListTables);
  routes.Add("GET", "/api/db/{connection}/tables/{table}/structure", GetTableStructure);
  routes.Add("GET", "/api/db/{connection}/tables/{table}/data", GetTableData);
  routes.Add("POST", "/api/db/{connection}/tables/{table}/rows", InsertRow);
  routes.Add("PUT", "/api/db/{connection}/tables/{table}/rows/{pkCol}/{pkVal}", UpdateRow);
  routes.Add("DELETE", "/api/db/{connection}/tables/{table}/rows/{pkCol}/{pkVal}", DeleteRow);
  routes.Add("POST", "/api/db/{connection}/query", ExecuteQuery);
}

}  // namespace plivex::ui
