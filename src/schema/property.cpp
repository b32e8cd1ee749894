/*
 * Defines the tables that tie the members of the property records to their keys in the schema
 * file, for the YAML layer to read and write them by. The tag argument only selects the overload;
 * its value is not used. A table is built on the first call of its function and lives until the
 * program ends, so callers may keep the reference. PropertyDefinition's table depends on the other
 * three through its `rules`, `fields` and `pivotFields` members, whose records are described by
 * their own tables.
 */
#include "schema/property.h"

#include "yaml/fields.h"

namespace plivex::schema {
namespace {

using json::FieldMode;

}  // namespace

// The rows are in the order of the format, while the struct orders its members by width, so the
// two lists differ and should not be aligned with each other. The quoted key is what files
// contain: renaming a member is harmless to them, but changing the key is not.
const yaml::Fields<ValidationRules>& FieldsOf(yaml::Tag<ValidationRules>) {
  using R = ValidationRules;
  // A static local is initialised once, even when threads make the first call together, and later
  // calls return the same table.
  static const yaml::Fields<R> fields("schema.ValidationRules", {
      yaml::Field<&R::required>("required").OmitEmpty(),
      yaml::Field<&R::min_length>("minLength").OmitEmpty(),
      yaml::Field<&R::max_length>("maxLength").OmitEmpty(),
      yaml::Field<&R::url>("url").OmitEmpty(),
      yaml::Field<&R::uuid>("uuid").OmitEmpty(),
      yaml::Field<&R::ip>("ip").OmitEmpty(),
      yaml::Field<&R::ipv4>("ipv4").OmitEmpty(),
      yaml::Field<&R::ipv6>("ipv6").OmitEmpty(),
      yaml::Field<&R::alpha>("alpha").OmitEmpty(),
      yaml::Field<&R::alpha_num>("alphaNum").OmitEmpty(),
      yaml::Field<&R::alpha_dash>("alphaDash").OmitEmpty(),
      yaml::Field<&R::numeric>("numeric").OmitEmpty(),
      yaml::Field<&R::digits>("digits").OmitEmpty(),
      yaml::Field<&R::digits_between>("digitsBetween").OmitEmpty(),
      yaml::Field<&R::starts_with>("startsWith").OmitEmpty(),
      yaml::Field<&R::ends_with>("endsWith").OmitEmpty(),
      yaml::Field<&R::lowercase>("lowercase").OmitEmpty(),
      yaml::Field<&R::uppercase>("uppercase").OmitEmpty(),
      yaml::Field<&R::min>("min").OmitEmpty(),
      yaml::Field<&R::max>("max").OmitEmpty(),
      yaml::Field<&R::between>("between").OmitEmpty(),
      yaml::Field<&R::gt>("gt").OmitEmpty(),
      yaml::Field<&R::lt>("lt").OmitEmpty(),
      yaml::Field<&R::multiple_of>("multipleOf").OmitEmpty(),
      yaml::Field<&R::array_min>("arrayMin").OmitEmpty(),
      yaml::Field<&R::array_max>("arrayMax").OmitEmpty(),
  });
  return fields;
}

// Describes one value of the `fields` map. The column suffix is the map's key and not a member,
// which is why no row mentions it.
const yaml::Fields<CompoundFieldOverride>& FieldsOf(yaml::Tag<CompoundFieldOverride>) {
  using R = CompoundFieldOverride;
  static const yaml::Fields<R> fields("schema.CompoundFieldOverride", {
      yaml::Field<&R::nullable>("nullable").OmitEmpty(),
      yaml::Field<&R::hidden>("hidden").OmitEmpty(),
      yaml::Field<&R::fillable>("fillable").OmitEmpty(),
      yaml::Field<&R::length>("length").OmitEmpty(),
      yaml::Field<&R::display_name>("displayName").OmitEmpty(),
      yaml::Field<&R::placeholder>("placeholder").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<PivotFieldDefinition>& FieldsOf(yaml::Tag<PivotFieldDefinition>) {
  using R = PivotFieldDefinition;
  // `type` is a plain string, so absent and empty look the same in the record. JsonMode makes an
  // exception to OmitEmpty for JSON alone: an empty type is left out of YAML but still appears in
  // JSON. The other rows are left out of both when empty.
  static const yaml::Fields<R> fields("schema.PivotFieldDefinition", {
      yaml::Field<&R::type>("type").OmitEmpty().JsonMode(FieldMode::kAlways),
      yaml::Field<&R::nullable>("nullable").OmitEmpty(),
      yaml::Field<&R::default_value>("default").OmitEmpty(),
      yaml::Field<&R::length>("length").OmitEmpty(),
      yaml::Field<&R::is_unsigned>("unsigned").OmitEmpty(),
      yaml::Field<&R::enum_field>("enum").OmitEmpty(),
      yaml::Field<&R::display_name>("displayName").OmitEmpty(),
  });
  return fields;
}

// The 52 keys of a property, in the order of the format. `default` is an
// any-value, so a written false, 0 or "" is kept; only an absent (or null)
// default is left out.
const yaml::Fields<PropertyDefinition>& FieldsOf(yaml::Tag<PropertyDefinition>) {
  using R = PropertyDefinition;
  // A member without a row here still compiles and still counts in operator==, but it is neither
  // read nor written, so a new attribute needs both the member and a row at its place in the
  // order. Some keys do not follow from the member's name, such as "column" for foreign_column and
  // "idType" for id_type_override, so look a key up here instead of deriving it. As in the pivot
  // table, `type` is the one row that JSON keeps when it is empty.
  static const yaml::Fields<R> fields("schema.PropertyDefinition", {
      yaml::Field<&R::type>("type").OmitEmpty().JsonMode(FieldMode::kAlways),
      yaml::Field<&R::display_name>("displayName").OmitEmpty(),
      yaml::Field<&R::nullable>("nullable").OmitEmpty(),
      yaml::Field<&R::default_value>("default").OmitEmpty(),
      yaml::Field<&R::unique>("unique").OmitEmpty(),
      yaml::Field<&R::description>("description").OmitEmpty(),
      yaml::Field<&R::renamed_from>("renamedFrom").OmitEmpty(),
      yaml::Field<&R::rules>("rules").OmitEmpty(),
      yaml::Field<&R::primary>("primary").OmitEmpty(),
      yaml::Field<&R::hidden>("hidden").OmitEmpty(),
      yaml::Field<&R::fillable>("fillable").OmitEmpty(),
      yaml::Field<&R::stored_as>("storedAs").OmitEmpty(),
      yaml::Field<&R::translatable>("translatable").OmitEmpty(),
      yaml::Field<&R::items>("items").OmitEmpty(),
      yaml::Field<&R::placeholder>("placeholder").OmitEmpty(),
      yaml::Field<&R::fields>("fields").OmitEmpty(),
      yaml::Field<&R::length>("length").OmitEmpty(),
      yaml::Field<&R::is_unsigned>("unsigned").OmitEmpty(),
      yaml::Field<&R::precision>("precision").OmitEmpty(),
      yaml::Field<&R::scale>("scale").OmitEmpty(),
      yaml::Field<&R::use_current>("useCurrent").OmitEmpty(),
      yaml::Field<&R::use_current_on_update>("useCurrentOnUpdate").OmitEmpty(),
      yaml::Field<&R::searchable>("searchable").OmitEmpty(),
      yaml::Field<&R::filterable>("filterable").OmitEmpty(),
      yaml::Field<&R::sortable>("sortable").OmitEmpty(),
      yaml::Field<&R::lookupable>("lookupable").OmitEmpty(),
      yaml::Field<&R::default_sort>("defaultSort").OmitEmpty(),
      yaml::Field<&R::enum_field>("enum").OmitEmpty(),
      yaml::Field<&R::multiple>("multiple").OmitEmpty(),
      yaml::Field<&R::max_files>("maxFiles").OmitEmpty(),
      yaml::Field<&R::accept>("accept").OmitEmpty(),
      yaml::Field<&R::max_size>("maxSize").OmitEmpty(),
      yaml::Field<&R::collection>("collection").OmitEmpty(),
      yaml::Field<&R::relation>("relation").OmitEmpty(),
      yaml::Field<&R::target>("target").OmitEmpty(),
      yaml::Field<&R::targets>("targets").OmitEmpty(),
      yaml::Field<&R::morph_name>("morphName").OmitEmpty(),
      yaml::Field<&R::inversed_by>("inversedBy").OmitEmpty(),
      yaml::Field<&R::mapped_by>("mappedBy").OmitEmpty(),
      yaml::Field<&R::on_delete>("onDelete").OmitEmpty(),
      yaml::Field<&R::on_update>("onUpdate").OmitEmpty(),
      yaml::Field<&R::owning>("owning").OmitEmpty(),
      yaml::Field<&R::join_table>("joinTable").OmitEmpty(),
      yaml::Field<&R::foreign_column>("column").OmitEmpty(),
      yaml::Field<&R::order_by>("orderBy").OmitEmpty(),
      yaml::Field<&R::pivot_fields>("pivotFields").OmitEmpty(),
      yaml::Field<&R::pivot_id>("pivotId").OmitEmpty(),
      yaml::Field<&R::target_namespace>("targetNamespace").OmitEmpty(),
      yaml::Field<&R::id_type_override>("idType").OmitEmpty(),
      yaml::Field<&R::deprecated>("deprecated").OmitEmpty(),
      yaml::Field<&R::deprecated_since>("deprecatedSince").OmitEmpty(),
      yaml::Field<&R::removal_target>("removalTarget").OmitEmpty(),
  });
  return fields;
}

}  // namespace plivex::schema
