#pragma once

// The schema file: one YAML document per model, decoded into a
// SchemaDefinition. Only what the file says is stored; the accessors here and
// in options.h, property.h and unions.h supply the defaults.
//
// Forms, all driven by the records' field tables:
// - YAML, read: DecodeSchema (or yaml::Decode into a SchemaDefinition, which
//   runs the same hook). Unknown keys at the top level, in `options`, in a
//   property and in `options.service` are errors; nested records below them
//   ignore keys they do not know.
// - JSON, both ways: yaml::EncodeJson / yaml::DecodeJson (yaml/json_form.h)
//   on a SchemaDefinition or a LoadedSchema. `properties` is an object with
//   sorted keys; the property order is not part of it, so a definition read
//   from JSON has an empty `property_order`.
// - YAML, written: yaml::Marshal (yaml/encode.h); `properties` and
//   `policies` have no key there and are left out. EncodeWholeYaml writes
//   them too.
//
// The records are plain values: not thread-safe for writers; any number of
// threads may read one that nobody changes, and decode files concurrently
// (the field tables are built once and only read afterwards).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/boxed.h"
#include "base/error.h"
#include "json/value.h"
#include "schema/options.h"
#include "schema/policy.h"
#include "schema/property.h"
#include "schema/unions.h"
#include "schema/vocabulary.h"
#include "yaml/node.h"
#include "yaml/record.h"

namespace plivex::schema {

// The contents of one schema file.
//
// Decoding a document (the hook), the first failure ending it:
// 1. unknown top-level keys ("properties" and "policies" are allowed);
// 2. unknown keys of `options` and of each property, in written order
//    (a property's wrapped as "property %q: %w");
// 3. every key but `properties` and `policies`, through the union hooks;
// 4. `properties`, when a mapping: a name written twice is the YAML layer's
//    duplicate-key finding; each entry is decoded in written order
//    ("decoding property %q: %w") and its name appended to `property_order`;
// 5. `policies`, when a sequence, through DecodePoliciesYaml (policy.h).
struct SchemaDefinition {
  std::string connection{};
  std::string kind{};  // as written: "object", "enum", "pivot", "partial", "extend"
  std::string target{};
  std::optional<std::int64_t> priority{};
  std::vector<std::string> pivot_for{};
  Boxed<LocalizedString> display_name{};
  std::string title_index{};
  std::string group{};
  std::optional<SchemaOptions> options{};
  std::map<std::string, PropertyDefinition> properties{};
  // The property names in file order; empty for a definition made any other
  // way (from JSON, in code).
  std::vector<std::string> property_order{};
  std::vector<EnumValue> values{};
  std::vector<PolicyDefinition> policies{};

  // "object" for an empty kind, "partial" for "extend", else as written.
  std::string GetKind() const;
  // The kind as a type, for comparisons.
  SchemaKind Kind() const { return SchemaKindOf(kind); }
  // The merge order of a partial: 50 when absent.
  std::int64_t GetPriority() const { return priority.value_or(50); }
  // `property_order` when it is not empty, else the property names in byte
  // order.
  std::vector<std::string> OrderedProperties() const;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);

  friend bool operator==(const SchemaDefinition&, const SchemaDefinition&) = default;
};

// Where a loaded schema came from; the keys a LoadedSchema's JSON form adds
// after the definition's.
struct SchemaOrigin {
  std::string name{};           // the schema name, also its key in a collection
  std::string file_path{};      // the path the file was read from
  std::string relative_path{};  // relative to the schemas directory walked
  std::string package{};        // the schema package's name; "" for the project

  friend bool operator==(const SchemaOrigin&, const SchemaOrigin&) = default;
};

// One loaded schema: the definition, with its accessors, and its origin.
// JSON: the definition's keys, then name, filePath, relativePath (always)
// and package (when set).
struct LoadedSchema : SchemaDefinition, SchemaOrigin {
  static constexpr std::string_view kTypeName = "schema.LoadedSchema";

  // `tableName` when written, else ToTableName of the schema name.
  std::string TableName() const;

  Result<json::Value> EncodeJson() const;
  Status DecodeJson(const json::Value& value);

  friend bool operator==(const LoadedSchema&, const LoadedSchema&) = default;
};

// Schemas by name. Iteration is in byte order of the names.
using SchemaCollection = std::map<std::string, LoadedSchema>;

// The names of the built-in property types (each PropertyType but kOther).
// Other type names are valid only when the compound-type registry knows them.
const std::set<std::string, std::less<>>& BuiltInTypes();

// The whole definition as YAML: Marshal's keys, then `properties` in
// OrderedProperties order (each property's written attributes, in its field
// table's order), then `policies` in the shape the file reader takes.
Result<yaml::Node> EncodeWholeYaml(const SchemaDefinition& definition);

// Decodes the first YAML document of a schema file's text. A text without a
// document fails with "EOF"; syntax errors are the parser's.
Result<SchemaDefinition> DecodeSchema(std::string_view text);

const yaml::Fields<SchemaDefinition>& FieldsOf(yaml::Tag<SchemaDefinition>);
const yaml::Fields<SchemaOrigin>& FieldsOf(yaml::Tag<SchemaOrigin>);

}  // namespace plivex::schema
