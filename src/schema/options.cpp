/*
 * Maps the schema options structs to and from YAML and JSON, and answers questions about options
 * that were read. Each FieldsOf overload supplies a table tying document keys to members.
 * ServiceOptions adds its own decode and encode methods because its value may be a mapping or a
 * plain false. The SchemaOptions accessors reduce loosely shaped values, such as a string or a
 * list, to one fixed form. The free functions at the end give the same answers for options that
 * may be absent, by falling back to one shared default object.
 */
#include "schema/options.h"

#include <fmt/format.h>

#include <utility>

#include "schema/strict.h"
#include "yaml/decode.h"
#include "yaml/encode.h"
#include "yaml/fields.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"

namespace plivex::schema {
namespace {

using json::FieldMode;

// Function-local static, built on the first call and alive until program exit, so a reference to
// it can be handed out freely.
const SchemaOptions& EmptyOptions() {
  static const SchemaOptions empty;
  return empty;
}

// Returns a reference, not a copy: with options present it refers to what the argument holds, so
// it must not outlive that.
const SchemaOptions& OrEmpty(const MaybeOptions& options) { return options ? *options : EmptyOptions(); }

// The text items of a list value, in order; other items are skipped.
std::vector<std::string> TextItems(const yaml::Value::List& list) {
  std::vector<std::string> texts;
  for (const yaml::Value& item : list) {
    if (item.is_string()) texts.push_back(item.as_string());
  }
  return texts;
}

// The member pointer picks which flag to read. A missing audit block and a flag left unset both
// give false, so only an explicit true turns a flag on.
bool AuditFlag(const Boxed<AuditOptions>& audit, std::optional<bool> AuditOptions::*flag) {
  return audit && ((*audit).*flag).value_or(false);
}

}  // namespace

// The table is built once and shared by later calls. The quoted strings are the document keys:
// renaming a C++ member leaves the format alone, while changing a string breaks existing
// documents.
const yaml::Fields<IndexDefinition>& FieldsOf(yaml::Tag<IndexDefinition>) {
  static const yaml::Fields<IndexDefinition> fields("schema.IndexDefinition", {
      yaml::Field<&IndexDefinition::columns>("columns").OmitEmpty().JsonMode(FieldMode::kAlways),
      yaml::Field<&IndexDefinition::unique>("unique").OmitEmpty(),
      yaml::Field<&IndexDefinition::name>("name").OmitEmpty(),
      yaml::Field<&IndexDefinition::type>("type").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<ApiOptions>& FieldsOf(yaml::Tag<ApiOptions>) {
  static const yaml::Fields<ApiOptions> fields("schema.ApiOptions", {
      yaml::Field<&ApiOptions::prefix>("prefix").OmitEmpty(),
      yaml::Field<&ApiOptions::actions>("actions").OmitEmpty(),
      yaml::Field<&ApiOptions::lookup>("lookup").OmitEmpty(),
      yaml::Field<&ApiOptions::bulk_delete>("bulkDelete").OmitEmpty(),
      yaml::Field<&ApiOptions::restore>("restore").OmitEmpty(),
      yaml::Field<&ApiOptions::middleware>("middleware").OmitEmpty(),
      yaml::Field<&ApiOptions::per_page>("perPage").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<AuditOptions>& FieldsOf(yaml::Tag<AuditOptions>) {
  static const yaml::Fields<AuditOptions> fields("schema.AuditOptions", {
      yaml::Field<&AuditOptions::created_by>("createdBy").OmitEmpty(),
      yaml::Field<&AuditOptions::updated_by>("updatedBy").OmitEmpty(),
      yaml::Field<&AuditOptions::deleted_by>("deletedBy").OmitEmpty(),
      yaml::Field<&AuditOptions::log>("log").OmitEmpty(),
      yaml::Field<&AuditOptions::log_exclude>("logExclude").OmitEmpty(),
      yaml::Field<&AuditOptions::log_tags>("logTags").OmitEmpty(),
  });
  return fields;
}

// Describes the base struct, though the name given to the table is that of ServiceOptions. The
// disabled flag has no key here, since it stands for the whole value being false and is handled by
// the ServiceOptions methods.
const yaml::Fields<ServiceSettings>& FieldsOf(yaml::Tag<ServiceSettings>) {
  static const yaml::Fields<ServiceSettings> fields("schema.ServiceOptions", {
      yaml::Field<&ServiceSettings::searchable>("searchable").OmitEmpty(),
      yaml::Field<&ServiceSettings::filterable>("filterable").OmitEmpty(),
      yaml::Field<&ServiceSettings::default_sort>("defaultSort").OmitEmpty(),
      yaml::Field<&ServiceSettings::eager_load>("eagerLoad").OmitEmpty(),
      yaml::Field<&ServiceSettings::eager_count>("eagerCount").OmitEmpty(),
      yaml::Field<&ServiceSettings::lookup_fields>("lookupFields").OmitEmpty(),
  });
  return fields;
}

// externallyManaged is the one entry marked NoYaml, so keep that mark when reordering or copying
// entries.
const yaml::Fields<SchemaOptions>& FieldsOf(yaml::Tag<SchemaOptions>) {
  static const yaml::Fields<SchemaOptions> fields("schema.SchemaOptions", {
      yaml::Field<&SchemaOptions::id>("id").OmitEmpty().JsonMode(FieldMode::kAlways),
      yaml::Field<&SchemaOptions::primary_key>("primaryKey").OmitEmpty(),
      yaml::Field<&SchemaOptions::timestamps>("timestamps").OmitEmpty(),
      yaml::Field<&SchemaOptions::soft_delete>("softDelete").OmitEmpty(),
      yaml::Field<&SchemaOptions::unique>("unique").OmitEmpty(),
      yaml::Field<&SchemaOptions::indexes>("indexes").OmitEmpty(),
      yaml::Field<&SchemaOptions::table_name>("tableName").OmitEmpty(),
      yaml::Field<&SchemaOptions::authenticatable>("authenticatable").OmitEmpty(),
      yaml::Field<&SchemaOptions::hidden>("hidden").OmitEmpty(),
      yaml::Field<&SchemaOptions::nested_set>("nestedSet").OmitEmpty(),
      yaml::Field<&SchemaOptions::api>("api").OmitEmpty(),
      yaml::Field<&SchemaOptions::audit>("audit").OmitEmpty(),
      yaml::Field<&SchemaOptions::service>("service").OmitEmpty(),
      yaml::Field<&SchemaOptions::policy>("policy").OmitEmpty(),
      yaml::Field<&SchemaOptions::default_order>("defaultOrder").OmitEmpty(),
      yaml::Field<&SchemaOptions::migrations>("migrations").OmitEmpty(),
      yaml::Field<&SchemaOptions::externally_managed>("externallyManaged").OmitEmpty().NoYaml(),
  });
  return fields;
}

// ---- ServiceOptions ----------------------------------------------------------

Status ServiceOptions::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  // Only a scalar tagged as a boolean takes this branch. A scalar with another tag, such as a
  // string, goes on to the mapping check below and is rejected there.
  if (node.kind == yaml::Kind::kScalar && yaml::ShortTag(node) == yaml::kBoolTag) {
    bool flag = false;
    // A false result ends the call with the same empty Status as success, and *this keeps its
    // former value.
    if (!decoder.Unmarshal(node, flag)) return {};
    // The setting can be switched off but not on: "service: true" carries no settings, so it fails
    // with the line number.
    if (flag) {
      return Fail(fmt::format("line {}: options.service only accepts an options mapping or false", node.line),
                  ErrorKind::kInvalid);
    }
    *this = ServiceOptions();
    // Set after the reset, which would otherwise clear it. The reset also drops settings left from
    // an earlier decode.
    disabled = true;
    return {};
  }
  if (node.kind != yaml::Kind::kMapping) {
    return Fail(fmt::format("line {}: options.service must be an options mapping or false", node.line),
                ErrorKind::kInvalid);
  }
  // Runs before the decode, so a mapping that fails this check returns its error with *this
  // unchanged.
  if (Status status = CheckUnknownFields<ServiceSettings>(node, "ServiceOptions"); !status) return status;
  // Decoding into a local keeps *this intact until the whole mapping has been read.
  ServiceSettings settings;
  if (!decoder.Unmarshal(node, settings)) return {};
  *this = ServiceOptions();
  // Fills only the base part; the reset before it has already put disabled back to its default, so
  // a mapping replaces an earlier false.
  static_cast<ServiceSettings&>(*this) = std::move(settings);
  return {};
}

Result<yaml::Node> ServiceOptions::EncodeYaml() const {
  return yaml::Encode(static_cast<const ServiceSettings&>(*this));
}

// Must agree with AppendJsonText on the disabled case, as both produce the JSON form of the same
// value.
Result<json::Value> ServiceOptions::EncodeJson() const {
  if (disabled) return json::Value(false);
  return yaml::EncodeJson(static_cast<const ServiceSettings&>(*this));
}

// Appends to out without clearing it. The depth matters only for the settings object; a bare false
// is written the same at each level.
Status ServiceOptions::AppendJsonText(std::string& out, std::size_t depth) const {
  if (disabled) {
    out += "false";
    return {};
  }
  return yaml::AppendJson(out, static_cast<const ServiceSettings&>(*this), depth);
}

// Only false is treated specially. A true goes on to yaml::DecodeJson like other values, and the
// status from there decides the outcome.
Status ServiceOptions::DecodeJson(const json::Value& value) {
  if (value.is_bool() && !value.as_bool()) {
    *this = ServiceOptions();
    disabled = true;
    return {};
  }
  ServiceSettings settings;
  if (Status status = yaml::DecodeJson(value, settings); !status) return status;
  *this = ServiceOptions();
  static_cast<ServiceSettings&>(*this) = std::move(settings);
  return {};
}

// ---- Accessors ---------------------------------------------------------------

bool SchemaOptions::HasAutoID() const {
  // An explicit primary key wins over the id setting: with both primaryKey and id present, the
  // answer is false.
  if (!primary_key.is_null()) return false;
  // Without a primary key, a stated id setting decides; if neither is given, the automatic id is
  // on.
  if (id.is_set) return id.enabled;
  return true;
}

std::string SchemaOptions::GetIdType() const { return id.type.empty() ? "BigInt" : id.type; }

// A string "code" gives {"code"} and a list ["a", "b"] gives {"a", "b"}. Other kinds give an empty
// result, as does a list without strings, even though HasAutoID is false for such a list because
// the value is not null.
std::vector<std::string> SchemaOptions::GetPrimaryKeyColumns() const {
  if (primary_key.is_string()) return {primary_key.as_string()};
  if (primary_key.is_list()) return TextItems(primary_key.as_list());
  return {};
}

std::vector<std::vector<std::string>> SchemaOptions::GetUniqueConstraints() const {
  // The emptiness test also guards the front() call below, which is undefined on an empty vector.
  if (!unique.is_list() || unique.as_list().empty()) return {};
  const yaml::Value::List& list = unique.as_list();
  // The first item decides how the list is read. ["a", "b"] is one constraint over two columns,
  // {{"a", "b"}}, while [["a", "b"], ["c"]] is two, {{"a", "b"}, {"c"}}. In a mixed list, items of
  // the other shape are dropped: ["a", ["b"]] gives {{"a"}}.
  if (list.front().is_string()) return {TextItems(list)};
  std::vector<std::vector<std::string>> constraints;
  for (const yaml::Value& item : list) {
    // An inner list without strings still adds an entry, an empty one, so callers can meet a
    // constraint with no columns.
    if (item.is_list()) constraints.push_back(TextItems(item.as_list()));
  }
  return constraints;
}

// Keeps "not stated" apart from an explicit false, which the HasAudit accessors below merge into
// one answer.
std::optional<bool> SchemaOptions::AuditLogOverride() const {
  if (!audit) return std::nullopt;
  return audit->log;
}

bool SchemaOptions::HasAuditCreatedBy() const { return AuditFlag(audit, &AuditOptions::created_by); }
bool SchemaOptions::HasAuditUpdatedBy() const { return AuditFlag(audit, &AuditOptions::updated_by); }
bool SchemaOptions::HasAuditDeletedBy() const { return AuditFlag(audit, &AuditOptions::deleted_by); }

// A column counts only while its flag is on: "created_by_id" gives false unless createdBy is true.
// The match is exact and case-sensitive.
bool SchemaOptions::IsAuditColumn(std::string_view column) const {
  if (column == "created_by_id") return HasAuditCreatedBy();
  if (column == "updated_by_id") return HasAuditUpdatedBy();
  if (column == "deleted_by_id") return HasAuditDeletedBy();
  return false;
}

// These wrappers hold no rules of their own. Absent options are answered as a default-constructed
// SchemaOptions would be, so a change to a default belongs in the member function.
bool HasAutoID(const MaybeOptions& options) { return OrEmpty(options).HasAutoID(); }
std::string GetIdType(const MaybeOptions& options) { return OrEmpty(options).GetIdType(); }
IdType IdKind(const MaybeOptions& options) { return OrEmpty(options).IdKind(); }
bool HasTimestamps(const MaybeOptions& options) { return OrEmpty(options).HasTimestamps(); }
bool HasSoftDelete(const MaybeOptions& options) { return OrEmpty(options).HasSoftDelete(); }
bool HasNestedSet(const MaybeOptions& options) { return OrEmpty(options).HasNestedSet(); }
bool IsExternallyManaged(const MaybeOptions& options) { return OrEmpty(options).IsExternallyManaged(); }
bool SkipMigrations(const MaybeOptions& options) { return OrEmpty(options).SkipMigrations(); }
std::string GetTableName(const MaybeOptions& options) { return OrEmpty(options).GetTableName(); }
std::vector<std::string> GetPrimaryKeyColumns(const MaybeOptions& options) {
  return OrEmpty(options).GetPrimaryKeyColumns();
}
std::vector<std::vector<std::string>> GetUniqueConstraints(const MaybeOptions& options) {
  return OrEmpty(options).GetUniqueConstraints();
}
std::optional<bool> AuditLogOverride(const MaybeOptions& options) { return OrEmpty(options).AuditLogOverride(); }
bool HasAuditCreatedBy(const MaybeOptions& options) { return OrEmpty(options).HasAuditCreatedBy(); }
bool HasAuditUpdatedBy(const MaybeOptions& options) { return OrEmpty(options).HasAuditUpdatedBy(); }
bool HasAuditDeletedBy(const MaybeOptions& options) { return OrEmpty(options).HasAuditDeletedBy(); }
bool IsAuditColumn(const MaybeOptions& options, std::string_view column) {
  return OrEmpty(options).IsAuditColumn(column);
}

}  // namespace plivex::schema
