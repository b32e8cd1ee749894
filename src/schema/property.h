#pragma once

// One entry of a schema's `properties` and its nested records. Only what the
// file says is stored; optional flags and numbers keep absent apart from a
// written false or 0.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/boxed.h"
#include "base/compact_optional.h"
#include "base/slim_container.h"
#include "base/slim_string.h"
#include "schema/unions.h"
#include "schema/vocabulary.h"
#include "yaml/record.h"
#include "yaml/value.h"

namespace plivex::schema {

// `rules`: application-level validation rules. Widest members first, the
// flags last, so that the record carries no padding.
struct ValidationRules {
  yaml::Value starts_with{};  // a text or a list of texts
  yaml::Value ends_with{};    // a text or a list of texts
  std::optional<std::array<std::int64_t, 2>> digits_between{};
  std::optional<std::array<double, 2>> between{};
  OptionalInt64 min_length{};
  OptionalInt64 max_length{};
  OptionalInt64 digits{};
  std::optional<double> min{};
  std::optional<double> max{};
  std::optional<double> gt{};
  std::optional<double> lt{};
  std::optional<double> multiple_of{};
  OptionalInt64 array_min{};
  OptionalInt64 array_max{};
  OptionalBool required{};
  OptionalBool url{};
  OptionalBool uuid{};
  OptionalBool ip{};
  OptionalBool ipv4{};
  OptionalBool ipv6{};
  OptionalBool alpha{};
  OptionalBool alpha_num{};
  OptionalBool alpha_dash{};
  OptionalBool numeric{};
  OptionalBool lowercase{};
  OptionalBool uppercase{};

  friend bool operator==(const ValidationRules&, const ValidationRules&) = default;
};

// One entry of `fields`: overrides for one column of a compound-typed
// property, keyed by the column's suffix.
struct CompoundFieldOverride {
  OptionalBool nullable{};
  OptionalBool hidden{};
  OptionalBool fillable{};
  OptionalInt64 length{};
  Boxed<LocalizedString> display_name{};
  Boxed<LocalizedString> placeholder{};

  friend bool operator==(const CompoundFieldOverride&, const CompoundFieldOverride&) = default;
};

// One entry of the legacy `pivotFields`: decoded so that validation can
// refuse it.
struct PivotFieldDefinition {
  std::string type{};
  yaml::Value default_value{};
  OptionalInt64 length{};
  Boxed<EnumField> enum_field{};
  Boxed<LocalizedString> display_name{};
  OptionalBool nullable{};
  OptionalBool is_unsigned{};

  friend bool operator==(const PivotFieldDefinition&, const PivotFieldDefinition&) = default;
};

// One property: a column, a compound of columns, or an association. Fields
// are the 52 keys of the format (the field table keeps their order); keys
// that are C++ words are spelt `default_value`, `is_unsigned`, `enum_field`,
// and `column` is `foreign_column`, `idType` `id_type_override`. Attributes
// that are large and seldom written are Boxed, and texts that most
// properties leave empty are SlimStrings: a property is held many times over
// (every schema, every copy), and most of its attributes are absent. The
// members go from the widest alignment to the narrowest, the flags last, so
// that the record carries no padding.
struct PropertyDefinition {
  std::string type{};
  yaml::Value default_value{};
  SlimMap<std::string, CompoundFieldOverride> fields{};
  SlimMap<std::string, PivotFieldDefinition> pivot_fields{};
  SlimVector<std::string> accept{};
  SlimVector<std::string> targets{};
  OrderByList order_by{};
  OptionalInt64 length{};
  OptionalInt64 precision{};
  OptionalInt64 scale{};
  OptionalInt64 max_files{};
  OptionalInt64 max_size{};
  Boxed<LocalizedString> display_name{};
  Boxed<LocalizedString> description{};
  Boxed<ValidationRules> rules{};
  Boxed<std::string> stored_as{};
  Boxed<LocalizedString> placeholder{};
  Boxed<EnumField> enum_field{};
  SlimString renamed_from{};
  SlimString items{};
  SlimString default_sort{};
  SlimString collection{};
  SlimString relation{};
  SlimString target{};
  SlimString morph_name{};
  SlimString inversed_by{};
  SlimString mapped_by{};
  SlimString on_delete{};
  SlimString on_update{};
  SlimString join_table{};
  SlimString foreign_column{};
  SlimString pivot_id{};
  SlimString target_namespace{};
  SlimString id_type_override{};
  SlimString deprecated_since{};
  SlimString removal_target{};
  OptionalBool nullable{};
  OptionalBool unique{};
  OptionalBool primary{};
  OptionalBool hidden{};
  OptionalBool fillable{};
  OptionalBool translatable{};
  OptionalBool is_unsigned{};
  OptionalBool use_current{};
  OptionalBool use_current_on_update{};
  OptionalBool searchable{};
  OptionalBool filterable{};
  OptionalBool sortable{};
  OptionalBool lookupable{};
  OptionalBool multiple{};
  OptionalBool owning{};
  OptionalBool deprecated{};

  bool IsNullable() const { return nullable.value_or(false); }
  bool IsUnique() const { return unique.value_or(false); }
  bool IsPrimary() const { return primary.value_or(false); }
  bool IsTranslatable() const { return translatable.value_or(false); }
  bool IsUnsigned() const { return is_unsigned.value_or(false); }
  // `type`, `relation` and `idType` as types, read from the words each time
  // (a property is held too often to carry copies of them).
  PropertyType Type() const { return PropertyTypeOf(type); }
  Relation RelationKind() const { return RelationOf(relation); }
  // The written `idType`; kBigInt when none is written.
  IdType IdTypeOverride() const { return IdTypeOf(id_type_override); }
  // The values of the property's enum; none without one.
  std::vector<std::string> GetEnumStringValues() const { return GetStringValues(enum_field); }

  friend bool operator==(const PropertyDefinition&, const PropertyDefinition&) = default;
};

const yaml::Fields<ValidationRules>& FieldsOf(yaml::Tag<ValidationRules>);
const yaml::Fields<CompoundFieldOverride>& FieldsOf(yaml::Tag<CompoundFieldOverride>);
const yaml::Fields<PivotFieldDefinition>& FieldsOf(yaml::Tag<PivotFieldDefinition>);
const yaml::Fields<PropertyDefinition>& FieldsOf(yaml::Tag<PropertyDefinition>);

}  // namespace plivex::schema
