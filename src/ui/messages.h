#pragma once

// The API's messages declared as records with a field table
// (yaml/record.h), so that their JSON keys are written down in one place:
// every request body but a row's values (RowRequest), read through
// DecodeRequest, and the answers below, written through the tables' JSON
// form. The other answers are built by hand where they are made: the ER
// diagram's (ui/er.cpp), and the database browser's catalogue, row pages,
// console results and short confirmations (ui/db_handlers.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "db/query.h"
#include "db/row_edit.h"
#include "json/value.h"
#include "lock/lock_file.h"
#include "project/service/service.h"
#include "schema/definition.h"
#include "ui/router.h"
#include "yaml/json_form.h"
#include "yaml/members.h"
#include "yaml/record.h"

namespace plivex::ui {

// How a request body's members are matched and read, unless its message
// says otherwise: by exact key, a null member as an absent one, and a member
// of the wrong type named in the error.
inline constexpr yaml::MemberRules kRequestRules = {.name_field = true};

// --- requests ---

// POST /api/schemas. A schema's text is the raw text when given, else one
// built from the definition, else the default text.
struct CreateSchemaRequest {
  std::string name = {};
  std::string group = {};
  std::string raw_yaml = {};
  std::optional<schema::SchemaDefinition> definition = {};
  static constexpr yaml::MemberRules kRules = kRequestRules;
};
const yaml::Fields<CreateSchemaRequest>& FieldsOf(yaml::Tag<CreateSchemaRequest>);

// PUT /api/schemas/{name}.
struct UpdateSchemaRequest {
  std::string raw_yaml = {};
  static constexpr yaml::MemberRules kRules = kRequestRules;
};
const yaml::Fields<UpdateSchemaRequest>& FieldsOf(yaml::Tag<UpdateSchemaRequest>);

// POST /api/db/connections/{name}/credentials. Without "pass" the stored
// password stays; an empty one is stored.
struct CredentialsRequest {
  std::string host = {};
  std::string port = {};
  std::string user = {};
  std::string dbname = {};
  std::optional<std::string> pass = {};
  static constexpr yaml::MemberRules kRules = {.fold_case = true, .null_is_absent = false, .name_field = true};
};
const yaml::Fields<CredentialsRequest>& FieldsOf(yaml::Tag<CredentialsRequest>);

// POST /api/db/{connection}/query.
struct QueryRequest {
  std::string sql = {};
  static constexpr yaml::MemberRules kRules = kRequestRules;
};
const yaml::Fields<QueryRequest>& FieldsOf(yaml::Tag<QueryRequest>);

// POST and PUT /api/db/{connection}/tables/{table}/rows...: column → text
// or NULL, in the body's order (the order of the columns an insert names).
// Its keys are the table's columns, so it has no field table and reads
// itself: an object (or null, for none) whose members are texts or null.
struct RowRequest {
  db::RowValues values = {};
  Status DecodeJson(const json::Value& value);
};

// A request body as one of the records above: one JSON value (anything but
// white space after it is refused, and so is a value of more than 20,000
// values or 32 levels), given to the record's own DecodeJson, or else an object
// read by the record's kRules (yaml/members.h); null stands for an object
// without members, so that the request is refused for what it lacks;
// members that are no field are ignored. Errors (kind kInvalid):
//   "invalid JSON: <parse error>", "invalid JSON: more than 20000 values",
//   "invalid JSON: nesting deeper than 32 levels"
//   "invalid JSON: json: cannot unmarshal <type> into an object"
//   "invalid JSON: json: cannot unmarshal null into field <key>"
//   "invalid JSON: json: cannot unmarshal <type> into field <key> of type <type>"
//   "invalid JSON: <the error of a record field, as its reader gives it>"
//   "invalid JSON: <the error of a DecodeJson>"
template <typename R>
Result<R> DecodeRequest(std::string_view body);

// --- answers ---

// The answer made of a record, or of a list of records, through the field
// tables.
template <typename T>
Result<ApiAnswer> RecordAnswer(int status, const T& value) {
  Result<json::Value> body = yaml::EncodeJson(value);
  if (!body) return Fail(Error::Internal(body.error()));
  return ApiAnswer{.status = status, .body = std::move(*body)};
}

// GET /api/config.
struct ConfigAnswer {
  std::string schemas_dir = {};
  std::vector<std::string> locales = {};
  std::string default_locale = {};
  std::string driver = {};  // the first connection's
};
const yaml::Fields<ConfigAnswer>& FieldsOf(yaml::Tag<ConfigAnswer>);

// GET /api/schemas/{name}: the summary's members, then the rest.
struct SchemaAnswer {
  project::SchemaSummary summary = {};
  schema::SchemaDefinition definition = {};
  std::string raw_yaml = {};
  std::vector<std::string> property_order = {};
};
const yaml::Fields<SchemaAnswer>& FieldsOf(yaml::Tag<SchemaAnswer>);

// POST and PUT /api/schemas...
struct SavedAnswer {
  std::string file_path = {};
  std::string name = {};
};
const yaml::Fields<SavedAnswer>& FieldsOf(yaml::Tag<SavedAnswer>);

// DELETE /api/schemas/{name}.
struct DeletedAnswer {
  std::string deleted = {};
};
const yaml::Fields<DeletedAnswer>& FieldsOf(yaml::Tag<DeletedAnswer>);

// GET /api/db/connections: one connection.
struct ConnectionAnswer {
  std::string name = {};
  std::string driver = {};
  bool connected = false;
};
const yaml::Fields<ConnectionAnswer>& FieldsOf(yaml::Tag<ConnectionAnswer>);

// GET /api/db/connections/{name}/credentials: never the password.
struct CredentialsAnswer {
  std::string host = {};
  std::string port = {};
  std::string user = {};
  std::string dbname = {};
};
const yaml::Fields<CredentialsAnswer>& FieldsOf(yaml::Tag<CredentialsAnswer>);

// GET /api/db/connections/{name}/ping.
struct PingAnswer {
  std::optional<std::string> error = {};  // set when the ping failed
  bool ok = false;
};
const yaml::Fields<PingAnswer>& FieldsOf(yaml::Tag<PingAnswer>);

}  // namespace plivex::ui

namespace plivex::project {

// GET /api/schemas: one schema.
const yaml::Fields<SchemaSummary>& FieldsOf(yaml::Tag<SchemaSummary>);

// GET /api/history: one version's changes; GET /api/history/{name}: its
// changes to the schema.
const yaml::Fields<VersionChanges>& FieldsOf(yaml::Tag<VersionChanges>);

}  // namespace plivex::project
