#include "lock/snapshot.h"

#include <string_view>
#include <utility>

#include "json/decode.h"
#include "json/encode.h"
#include "lock/field_modes.h"
#include "yaml/json_form.h"

namespace plivex::lock {

const yaml::Fields<FieldOverrideSnapshot>& FieldsOf(yaml::Tag<FieldOverrideSnapshot>) {
  static const yaml::Fields<FieldOverrideSnapshot> fields("lock.FieldOverrideSnapshot", {
      WhenSet<&FieldOverrideSnapshot::nullable>("nullable"),
      WhenSet<&FieldOverrideSnapshot::hidden>("hidden"),
      WhenSet<&FieldOverrideSnapshot::fillable>("fillable"),
  });
  return fields;
}

const yaml::Fields<PropertySnapshot>& FieldsOf(yaml::Tag<PropertySnapshot>) {
  static const yaml::Fields<PropertySnapshot> fields("lock.PropertySnapshot", {
      Always<&PropertySnapshot::type>("type"),
      WhenNotEmpty<&PropertySnapshot::display_name>("displayName"),
      WhenNotEmpty<&PropertySnapshot::description>("description"),
      WhenSet<&PropertySnapshot::nullable>("nullable"),
      WhenSet<&PropertySnapshot::unique>("unique"),
      WhenSet<&PropertySnapshot::default_value>("default"),
      WhenSet<&PropertySnapshot::length>("length"),
      WhenSet<&PropertySnapshot::is_unsigned>("unsigned"),
      WhenSet<&PropertySnapshot::precision>("precision"),
      WhenSet<&PropertySnapshot::scale>("scale"),
      WhenNotEmpty<&PropertySnapshot::enum_values>("enum"),
      WhenNotEmpty<&PropertySnapshot::relation>("relation"),
      WhenNotEmpty<&PropertySnapshot::target>("target"),
      WhenNotEmpty<&PropertySnapshot::targets>("targets"),
      WhenNotEmpty<&PropertySnapshot::morph_name>("morphName"),
      WhenNotEmpty<&PropertySnapshot::on_delete>("onDelete"),
      WhenNotEmpty<&PropertySnapshot::on_update>("onUpdate"),
      WhenNotEmpty<&PropertySnapshot::mapped_by>("mappedBy"),
      WhenNotEmpty<&PropertySnapshot::inversed_by>("inversedBy"),
      WhenNotEmpty<&PropertySnapshot::join_table>("joinTable"),
      WhenSet<&PropertySnapshot::owning>("owning"),
      WhenSet<&PropertySnapshot::hidden>("hidden"),
      WhenSet<&PropertySnapshot::fillable>("fillable"),
      WhenSet<&PropertySnapshot::stored_as>("storedAs"),
      WhenSet<&PropertySnapshot::translatable>("translatable"),
      WhenSet<&PropertySnapshot::searchable>("searchable"),
      WhenSet<&PropertySnapshot::filterable>("filterable"),
      WhenSet<&PropertySnapshot::sortable>("sortable"),
      WhenSet<&PropertySnapshot::multiple>("multiple"),
      WhenSet<&PropertySnapshot::max_files>("maxFiles"),
      WhenNotEmpty<&PropertySnapshot::accept>("accept"),
      WhenSet<&PropertySnapshot::max_size>("maxSize"),
      WhenNotEmpty<&PropertySnapshot::collection>("collection"),
      WhenNotEmpty<&PropertySnapshot::fields>("fields"),
      WhenSet<&PropertySnapshot::deprecated>("deprecated"),
      WhenNotEmpty<&PropertySnapshot::deprecated_since>("deprecatedSince"),
      WhenNotEmpty<&PropertySnapshot::removal_target>("removalTarget"),
  });
  return fields;
}

const yaml::Fields<IndexSnapshot>& FieldsOf(yaml::Tag<IndexSnapshot>) {
  static const yaml::Fields<IndexSnapshot> fields("lock.IndexSnapshot", {
      Always<&IndexSnapshot::columns>("columns"),
      WhenSet<&IndexSnapshot::unique>("unique"),
      WhenNotEmpty<&IndexSnapshot::name>("name"),
      WhenNotEmpty<&IndexSnapshot::type>("type"),
  });
  return fields;
}

const yaml::Fields<AuditSnapshot>& FieldsOf(yaml::Tag<AuditSnapshot>) {
  static const yaml::Fields<AuditSnapshot> fields("lock.AuditSnapshot", {
      WhenNotEmpty<&AuditSnapshot::model>("model"),
      WhenSet<&AuditSnapshot::created_by>("createdBy"),
      WhenSet<&AuditSnapshot::updated_by>("updatedBy"),
      WhenSet<&AuditSnapshot::deleted_by>("deletedBy"),
      WhenSet<&AuditSnapshot::log>("log"),
      WhenNotEmpty<&AuditSnapshot::log_exclude>("logExclude"),
      WhenNotEmpty<&AuditSnapshot::log_tags>("logTags"),
  });
  return fields;
}

const yaml::Fields<SchemaOptionsSnapshot>& FieldsOf(yaml::Tag<SchemaOptionsSnapshot>) {
  static const yaml::Fields<SchemaOptionsSnapshot> fields("lock.SchemaOptionsSnapshot", {
      WhenSet<&SchemaOptionsSnapshot::id>("id"),
      WhenSet<&SchemaOptionsSnapshot::timestamps>("timestamps"),
      WhenSet<&SchemaOptionsSnapshot::soft_delete>("softDelete"),
      WhenNotEmpty<&SchemaOptionsSnapshot::table_name>("tableName"),
      WhenNotEmpty<&SchemaOptionsSnapshot::indexes>("indexes"),
      WhenSet<&SchemaOptionsSnapshot::authenticatable>("authenticatable"),
      WhenSet<&SchemaOptionsSnapshot::audit>("audit"),
      WhenNotEmpty<&SchemaOptionsSnapshot::primary_key>("primaryKey"),
  });
  return fields;
}

const yaml::Fields<PolicySnapshot>& FieldsOf(yaml::Tag<PolicySnapshot>) {
  static const yaml::Fields<PolicySnapshot> fields("lock.PolicySnapshot", {
      Always<&PolicySnapshot::effect>("effect"),
      Always<&PolicySnapshot::actions>("actions"),
      WhenNotEmpty<&PolicySnapshot::when>("when"),
      WhenNotEmpty<&PolicySnapshot::desc>("desc"),
  });
  return fields;
}

const yaml::Fields<SchemaSnapshot>& FieldsOf(yaml::Tag<SchemaSnapshot>) {
  static const yaml::Fields<SchemaSnapshot> fields("lock.SchemaSnapshot", {
      Always<&SchemaSnapshot::name>("name"),
      Always<&SchemaSnapshot::kind>("kind"),
      WhenNotEmpty<&SchemaSnapshot::connection>("connection"),
      WhenNotEmpty<&SchemaSnapshot::display_name>("displayName"),
      WhenNotEmpty<&SchemaSnapshot::title_index>("titleIndex"),
      WhenNotEmpty<&SchemaSnapshot::group>("group"),
      WhenNotEmpty<&SchemaSnapshot::properties>("properties"),
      WhenNotEmpty<&SchemaSnapshot::values>("values"),
      WhenSet<&SchemaSnapshot::options>("options"),
      WhenNotEmpty<&SchemaSnapshot::policies>("policies"),
  });
  return fields;
}

namespace {

// Display texts are recorded as their English text.
std::string Flatten(const std::optional<schema::LocalizedString>& text) { return schema::Resolve(text, "en", "en"); }

PropertySnapshot SnapshotOf(const schema::PropertyDefinition& property) {
  PropertySnapshot snapshot{
      .type = property.type,
      .display_name = Flatten(property.display_name),
      .description = Flatten(property.description),
      .nullable = property.nullable,
      .unique = property.unique,
      .default_value = property.default_value,
      .length = property.length,
      .is_unsigned = property.is_unsigned,
      .precision = property.precision,
      .scale = property.scale,
      .enum_values = {},
      .relation = property.relation,
      .target = property.target,
      .targets = property.targets,
      .morph_name = property.morph_name,
      .on_delete = property.on_delete,
      .on_update = property.on_update,
      .mapped_by = property.mapped_by,
      .inversed_by = property.inversed_by,
      .join_table = property.join_table,
      .owning = property.owning,
      .hidden = property.hidden,
      .fillable = property.fillable,
      .stored_as = property.stored_as,
      .translatable = property.translatable,
      .searchable = property.searchable,
      .filterable = property.filterable,
      .sortable = property.sortable,
      .multiple = property.multiple,
      .max_files = property.max_files,
      .accept = property.accept,
      .max_size = property.max_size,
      .collection = property.collection,
      .fields = {},
      .deprecated = property.deprecated,
      .deprecated_since = property.deprecated_since,
      .removal_target = property.removal_target,
  };
  if (!schema::IsEmpty(property.enum_field)) snapshot.enum_values = property.GetEnumStringValues();
  for (const auto& [suffix, override_] : property.fields) {
    snapshot.fields[suffix] = FieldOverrideSnapshot{
        .nullable = override_.nullable, .hidden = override_.hidden, .fillable = override_.fillable};
  }
  return snapshot;
}

// false, true (written true or "BigInt"), or the id type's text.
yaml::Value IdOf(const schema::IdSetting& id) {
  if (!id.is_set) return yaml::Value();
  if (!id.enabled) return yaml::Value(false);
  if (id.type.empty() || id.type == "BigInt") return yaml::Value(true);
  return yaml::Value(id.type);
}

SchemaOptionsSnapshot SnapshotOf(const schema::SchemaOptions& options) {
  SchemaOptionsSnapshot snapshot{
      .id = IdOf(options.id),
      .timestamps = options.timestamps,
      .soft_delete = options.soft_delete,
      .table_name = options.table_name,
      .indexes = {},
      .authenticatable = options.authenticatable,
      .audit = std::nullopt,
      .primary_key = options.GetPrimaryKeyColumns(),
  };
  for (const schema::IndexDefinition& index : options.indexes) {
    snapshot.indexes.push_back(
        IndexSnapshot{.columns = index.columns, .unique = index.unique, .name = index.name, .type = index.type});
  }
  if (options.audit) {
    const schema::AuditOptions& audit = *options.audit;
    snapshot.audit = AuditSnapshot{
        .model = "",
        .created_by = audit.created_by,
        .updated_by = audit.updated_by,
        .deleted_by = audit.deleted_by,
        .log = audit.log,
        .log_exclude = audit.log_exclude,
        .log_tags = audit.log_tags,
    };
  }
  return snapshot;
}

PolicySnapshot SnapshotOf(const schema::PolicyDefinition& policy) {
  PolicySnapshot snapshot{.effect = policy.effect, .actions = policy.actions, .when = {}, .desc = policy.desc};
  if (policy.when) snapshot.when = policy.when->raw;
  return snapshot;
}

SchemaSnapshot SnapshotOf(const std::string& name, const schema::LoadedSchema& loaded) {
  SchemaSnapshot snapshot{
      .name = name,
      .kind = loaded.GetKind(),
      .connection = loaded.connection,
      .display_name = Flatten(loaded.display_name),
      .title_index = loaded.title_index,
      .group = loaded.group,
  };
  for (const auto& [property_name, property] : loaded.properties) {
    snapshot.properties.emplace(property_name, SnapshotOf(property));
  }
  for (const schema::EnumValue& value : loaded.values) snapshot.values.push_back(value.GetValue());
  for (const schema::PolicyDefinition& policy : loaded.policies) snapshot.policies.push_back(SnapshotOf(policy));
  if (loaded.options) snapshot.options = SnapshotOf(*loaded.options);
  return snapshot;
}

// Passes the map through the lock file's JSON text and back, so that a fresh
// snapshot holds exactly what one read from a lock would (doubles for every
// number, U+FFFD for bytes that are not UTF-8, empty lists dropped).
SnapshotMap Normalize(SnapshotMap snapshots) {
  Result<json::Value> value = yaml::EncodeJson(snapshots);
  if (!value) return snapshots;
  Result<std::string> text = json::Encode(*value);
  if (!text) return snapshots;
  Result<json::Value> decoded = json::Decode(*text);
  if (!decoded) return snapshots;
  SnapshotMap fresh;
  if (!yaml::DecodeJson(*decoded, fresh)) return snapshots;
  return fresh;
}

}  // namespace

SnapshotMap BuildSnapshot(const schema::SchemaCollection& collection) {
  SnapshotMap snapshots;
  for (const auto& [name, loaded] : collection) {
    if (loaded.Kind() == schema::SchemaKind::kPartial || schema::IsExternallyManaged(loaded.options)) continue;
    snapshots.emplace(name, SnapshotOf(name, loaded));
  }
  return Normalize(std::move(snapshots));
}

}  // namespace plivex::lock
