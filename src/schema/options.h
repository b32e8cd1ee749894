#pragma once

// The `options` block of a schema file and its nested records, with the
// accessors that supply the defaults of the format. Every accessor also has a
// form that takes the block as it sits in a definition (possibly absent) and
// answers for an absent block as for an empty one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/boxed.h"
#include "base/error.h"
#include "json/value.h"
#include "schema/unions.h"
#include "schema/vocabulary.h"
#include "yaml/node.h"
#include "yaml/record.h"
#include "yaml/value.h"

namespace plivex::schema {

// One entry of `indexes`. `type` is read through IndexTypeOf
// (schema/vocabulary.h).
struct IndexDefinition {
  std::vector<std::string> columns{};
  std::optional<bool> unique{};
  std::string name{};
  std::string type{};

  bool IsUniqueIndex() const { return unique.value_or(false); }

  friend bool operator==(const IndexDefinition&, const IndexDefinition&) = default;
};

// `options.api`: CRUD API generation.
struct ApiOptions {
  std::string prefix{};
  std::vector<std::string> actions{};  // "index", "store", "show", "update", "destroy"
  std::optional<bool> lookup{};
  std::optional<bool> bulk_delete{};
  std::optional<bool> restore{};
  std::vector<std::string> middleware{};
  std::optional<std::int64_t> per_page{};

  friend bool operator==(const ApiOptions&, const ApiOptions&) = default;
};

// `options.audit`: the audit columns created_by_id, updated_by_id and
// deleted_by_id, and this schema's override of the project's audit log.
struct AuditOptions {
  std::optional<bool> created_by{};
  std::optional<bool> updated_by{};
  std::optional<bool> deleted_by{};
  std::optional<bool> log{};
  std::vector<std::string> log_exclude{};
  std::vector<std::string> log_tags{};

  friend bool operator==(const AuditOptions&, const AuditOptions&) = default;
};

// The six keys of `options.service`; the field table lives here so that
// ServiceOptions can add its written-as-false shape around it.
struct ServiceSettings {
  std::vector<std::string> searchable{};
  std::vector<std::string> filterable{};
  std::string default_sort{};
  std::vector<std::string> eager_load{};
  std::vector<std::string> eager_count{};
  std::vector<std::string> lookup_fields{};

  friend bool operator==(const ServiceSettings&, const ServiceSettings&) = default;
};

// `options.service`: the settings mapping, or false (`disabled`, nothing
// else set).
//   YAML: true fails with "line %d: options.service only accepts an options
//   mapping or false", any other non-mapping with "line %d: options.service
//   must be an options mapping or false"; a mapping is checked strictly
//   ("line %d: unknown field %q in ServiceOptions"). Written as YAML: the
//   mapping (a disabled service as an empty one, which has no reader).
//   JSON: false when disabled, else the object of its keys, each when set.
struct ServiceOptions : ServiceSettings {
  static constexpr std::string_view kTypeName = "schema.ServiceOptions";

  bool disabled = false;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  Result<yaml::Node> EncodeYaml() const;
  Result<json::Value> EncodeJson() const;
  // EncodeJson's text, without its tree (yaml/json_text.h).
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  // false gives a disabled record; anything else is read as the object.
  Status DecodeJson(const json::Value& value);

  friend bool operator==(const ServiceOptions&, const ServiceOptions&) = default;
};

// The `options` block. Only what the file says is stored; the accessors give
// the defaults. The blocks few schemas write (api, audit, service) are
// Boxed, and the flags come last, so that a schema pays for neither.
struct SchemaOptions {
  IdSetting id{};
  yaml::Value primary_key{};  // a text or a list of texts
  yaml::Value unique{};       // a list of column names, or a list of such lists
  std::vector<IndexDefinition> indexes{};
  std::string table_name{};
  OrderByList default_order{};
  Boxed<ApiOptions> api{};
  Boxed<AuditOptions> audit{};
  Boxed<ServiceOptions> service{};
  std::optional<bool> timestamps{};
  std::optional<bool> soft_delete{};
  std::optional<bool> authenticatable{};
  std::optional<bool> hidden{};
  std::optional<bool> nested_set{};
  std::optional<bool> policy{};
  std::optional<bool> migrations{};
  // Never read from YAML: set by loading for an extend whose target is not
  // loaded, so that the schema stands for a table owned elsewhere.
  bool externally_managed = false;

  // True unless a primary key is written (any value) or the id is written
  // and disabled.
  bool HasAutoID() const;
  // The id's type, "BigInt" when it is empty (also disabled or unset).
  std::string GetIdType() const;
  // The same as a type.
  IdType IdKind() const { return IdTypeOf(id.type); }
  bool HasTimestamps() const { return timestamps.value_or(true); }
  bool HasSoftDelete() const { return soft_delete.value_or(false); }
  bool HasNestedSet() const { return nested_set.value_or(false); }
  bool IsExternallyManaged() const { return externally_managed; }
  // True only for a written `migrations: false`.
  bool SkipMigrations() const { return migrations.has_value() && !*migrations; }
  // `tableName`, or "" (the caller then uses ToTableName of the schema name).
  const std::string& GetTableName() const { return table_name; }
  // A text gives one column; a list its text items in order; else none.
  std::vector<std::string> GetPrimaryKeyColumns() const;
  // A list whose first item is a text gives one constraint of its texts; a
  // list of lists one constraint per inner list (other items skipped); any
  // other shape none.
  std::vector<std::vector<std::string>> GetUniqueConstraints() const;
  // `audit.log`; absent without an audit block or key.
  std::optional<bool> AuditLogOverride() const;
  bool HasAuditCreatedBy() const;
  bool HasAuditUpdatedBy() const;
  bool HasAuditDeletedBy() const;
  // Whether the column is one of the audit columns this block switches on
  // (exact, letter case included).
  bool IsAuditColumn(std::string_view column) const;

  friend bool operator==(const SchemaOptions&, const SchemaOptions&) = default;
};

// The accessors over a block that may be absent.
using MaybeOptions = std::optional<SchemaOptions>;
bool HasAutoID(const MaybeOptions& options);
std::string GetIdType(const MaybeOptions& options);
IdType IdKind(const MaybeOptions& options);
bool HasTimestamps(const MaybeOptions& options);
bool HasSoftDelete(const MaybeOptions& options);
bool HasNestedSet(const MaybeOptions& options);
bool IsExternallyManaged(const MaybeOptions& options);
bool SkipMigrations(const MaybeOptions& options);
std::string GetTableName(const MaybeOptions& options);
std::vector<std::string> GetPrimaryKeyColumns(const MaybeOptions& options);
std::vector<std::vector<std::string>> GetUniqueConstraints(const MaybeOptions& options);
std::optional<bool> AuditLogOverride(const MaybeOptions& options);
bool HasAuditCreatedBy(const MaybeOptions& options);
bool HasAuditUpdatedBy(const MaybeOptions& options);
bool HasAuditDeletedBy(const MaybeOptions& options);
bool IsAuditColumn(const MaybeOptions& options, std::string_view column);

const yaml::Fields<IndexDefinition>& FieldsOf(yaml::Tag<IndexDefinition>);
const yaml::Fields<ApiOptions>& FieldsOf(yaml::Tag<ApiOptions>);
const yaml::Fields<AuditOptions>& FieldsOf(yaml::Tag<AuditOptions>);
const yaml::Fields<ServiceSettings>& FieldsOf(yaml::Tag<ServiceSettings>);
const yaml::Fields<SchemaOptions>& FieldsOf(yaml::Tag<SchemaOptions>);

}  // namespace plivex::schema
