#pragma once

// The values of a schema file that may be written in two shapes. Each keeps
// the shape it was read in, so that the JSON form and the YAML re-encoding
// write it back the same way. Defaults are never stored: the accessors supply
// them when a value is read.
//
// YAML decoding runs through the hooks below (the YAML layer skips them for a
// null, which leaves the value unset); messages name the node's tag or its
// kind number (2 sequence, 4 mapping, 8 scalar).

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/boxed.h"
#include "base/error.h"
#include "json/value.h"
#include "yaml/node.h"
#include "yaml/record.h"
#include "yaml/value.h"

namespace plivex::schema {

// `options.id`: a flag, or the name of an id type ("BigInt", "Int", "Uuid",
// "Ulid", "String"; validation judges the name). `is_set` tells whether a
// value was written at all.
//   YAML: a flag sets `enabled` (and `type` "BigInt" when true); any other
//   scalar is the type, enabled. A sequence or mapping fails with
//   "id: expected bool or IdType string, got !!seq".
//   Written (YAML and JSON): nothing/null when unset, false when disabled,
//   true when the type is empty or "BigInt", else the type text.
struct IdSetting {
  static constexpr std::string_view kTypeName = "schema.IdSetting";

  bool enabled = false;
  std::string type{};
  bool is_set = false;

  bool IsZero() const { return !is_set; }
  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  Result<yaml::Node> EncodeYaml() const;
  Result<json::Value> EncodeJson() const;
  // EncodeJson's text, without its tree (yaml/json_text.h).
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  // null leaves it unset; a flag or a text sets it; anything else fails with
  // "id: expected bool or string".
  Status DecodeJson(const json::Value& value);

  friend bool operator==(const IdSetting&, const IdSetting&) = default;
};

// One item of an ordering. `direction` is "asc" when decoding found it empty.
struct OrderByItem {
  std::string column{};
  std::string direction{};

  friend bool operator==(const OrderByItem&, const OrderByItem&) = default;
};

// `orderBy` of an association and `options.defaultOrder`: a bare column name
// (one ascending item) or a sequence of column/direction mappings.
//   YAML errors: "orderBy: expected string or sequence, got 4" and
//   "orderBy: <the item list's decoding error>".
//   YAML written: nothing when empty, the bare column for exactly one item
//   whose direction is exactly "asc", else the list of mappings.
//   JSON: always the array of items; read also from a bare text.
class OrderByList : public std::vector<OrderByItem> {
 public:
  static constexpr std::string_view kTypeName = "schema.OrderByList";
  using vector::vector;

  bool IsZero() const { return empty(); }
  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  Result<yaml::Node> EncodeYaml() const;
  Result<json::Value> EncodeJson() const;
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  // A text gives one ascending item; an array of items those items; null
  // none; anything else fails with
  // "orderBy: expected string or array of {column, direction}".
  Status DecodeJson(const json::Value& value);
};

// A display text: one plain text, or a mapping from locale code to text.
//   YAML error: "LocalizedString: expected string or map, got 2".
struct LocalizedString {
  static constexpr std::string_view kTypeName = "schema.LocalizedString";

  std::string value{};                          // the plain form
  std::map<std::string, std::string> values{};  // the locale form
  bool is_map = false;

  // The plain text; for the locale form the locale's entry (even when
  // empty), else the fallback's, else the entry of the first locale in byte
  // order, else "".
  std::string Resolve(std::string_view locale, std::string_view fallback) const;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  Result<yaml::Node> EncodeYaml() const;
  Result<json::Value> EncodeJson() const;
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  // A text gives the plain form, anything else is read as the locale object.
  Status DecodeJson(const json::Value& value);

  friend bool operator==(const LocalizedString&, const LocalizedString&) = default;
};

// Resolve of a display text that may be absent ("" then).
std::string Resolve(const Boxed<LocalizedString>& text, std::string_view locale, std::string_view fallback);

// The object form of an enum value.
struct InlineEnumValue {
  std::string value{};
  Boxed<LocalizedString> label{};
  std::map<std::string, yaml::Value> extra{};

  friend bool operator==(const InlineEnumValue&, const InlineEnumValue&) = default;
};

// One enum value: a plain text, or a value/label/extra mapping.
//   YAML error: "EnumValue: expected string or map, got 2".
//   JSON: the text, or the object. YAML written: the record of its three
//   fields (stringval, objectval, isobject), which has no reader; only the
//   schema view of the assistant integration prints it.
struct EnumValue {
  std::string string_val{};
  Boxed<InlineEnumValue> object_val{};
  bool is_object = false;

  // The object's value, else the plain text.
  const std::string& GetValue() const;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  Result<json::Value> EncodeJson() const;
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  Status DecodeJson(const json::Value& value);

  friend bool operator==(const EnumValue&, const EnumValue&) = default;
};

// A property's `enum`: the name of an enum schema, or a list of values.
//   YAML error: "EnumField: expected string or array, got 4".
//   YAML written: the name, or each value as written (a text, or its
//   value/label/extra mapping).
struct EnumField {
  static constexpr std::string_view kTypeName = "schema.EnumField";

  std::string string_ref{};
  std::vector<EnumValue> values{};
  bool is_ref = false;

  // A reference gives its name, inline values GetValue of each, in order.
  std::vector<std::string> GetStringValues() const;
  // A reference that names nothing, or an empty list.
  bool IsEmpty() const;

  Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
  Result<yaml::Node> EncodeYaml() const;
  Result<json::Value> EncodeJson() const;
  Status AppendJsonText(std::string& out, std::size_t depth) const;
  // A text gives a reference, anything else is read as the list of values.
  Status DecodeJson(const json::Value& value);

  friend bool operator==(const EnumField&, const EnumField&) = default;
};

// The same, for an enum that may be absent (no values; empty).
std::vector<std::string> GetStringValues(const Boxed<EnumField>& field);
bool IsEmpty(const Boxed<EnumField>& field);

const yaml::Fields<OrderByItem>& FieldsOf(yaml::Tag<OrderByItem>);
const yaml::Fields<InlineEnumValue>& FieldsOf(yaml::Tag<InlineEnumValue>);
const yaml::Fields<EnumValue>& FieldsOf(yaml::Tag<EnumValue>);

}  // namespace plivex::schema
