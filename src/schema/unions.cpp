/*
 * Reads and writes the schema values that have two shapes, in YAML and in JSON. A decoding hook
 * looks at the kind of the node or value, builds the matching shape and replaces the old content
 * as a whole. Where a type has a flag such as `is_map` or `is_ref`, the encoders choose the shape
 * by it, not by which member is filled. Lists and records pass through the generic YAML and JSON
 * functions, which use the field tables. JSON is produced as a tree or appended as text, and both
 * ways have to make the same choices.
 */
#include "schema/unions.h"

#include <fmt/format.h>

#include <utility>

#include "yaml/decode.h"
#include "yaml/encode.h"
#include "yaml/fields.h"
#include "yaml/json_form.h"
#include "yaml/json_text.h"

namespace plivex::schema {
namespace {

std::unexpected<Error> Invalid(std::string message) { return Fail(std::move(message), ErrorKind::kInvalid); }

int KindNumber(const yaml::Node& node) { return static_cast<int>(node.kind); }

bool IsFlag(const yaml::Node& node) {
  return node.kind == yaml::Kind::kScalar && yaml::ShortTag(node) == yaml::kBoolTag;
}

constexpr std::string_view kAscending = "asc";

// Fills in only what is empty: a direction written as "ASC" stays so, and OrderByList::EncodeYaml
// then does not take it for the bare form.
void DefaultDirections(std::vector<OrderByItem>& items) {
  for (OrderByItem& item : items) {
    if (item.direction.empty()) item.direction = kAscending;
  }
}

}  // namespace

// The table is built on the first call and shared afterwards. JSON keeps an empty column, so an
// item with both texts empty gives {"column":""}, whereas an empty direction is left out.
const yaml::Fields<OrderByItem>& FieldsOf(yaml::Tag<OrderByItem>) {
  static const yaml::Fields<OrderByItem> fields("schema.OrderByItem", {
      yaml::Field<&OrderByItem::column>("column").OmitEmpty().JsonMode(json::FieldMode::kAlways),
      yaml::Field<&OrderByItem::direction>("direction").OmitEmpty(),
  });
  return fields;
}

const yaml::Fields<InlineEnumValue>& FieldsOf(yaml::Tag<InlineEnumValue>) {
  static const yaml::Fields<InlineEnumValue> fields("schema.InlineEnumValue", {
      yaml::Field<&InlineEnumValue::value>("value").OmitEmpty().JsonMode(json::FieldMode::kAlways),
      yaml::Field<&InlineEnumValue::label>("label").OmitEmpty(),
      yaml::Field<&InlineEnumValue::extra>("extra").OmitEmpty(),
  });
  return fields;
}

// Only the YAML writer uses these keys: an enum value has no YAML form of its
// own, so it is written as the record it is. JSON goes through its hooks.
const yaml::Fields<EnumValue>& FieldsOf(yaml::Tag<EnumValue>) {
  static const yaml::Fields<EnumValue> fields("schema.EnumValue", {
      yaml::Field<&EnumValue::string_val>("stringval").NoJson(),
      yaml::Field<&EnumValue::object_val>("objectval").NoJson(),
      yaml::Field<&EnumValue::is_object>("isobject").NoJson(),
  });
  return fields;
}

// ---- IdSetting ---------------------------------------------------------------

Status IdSetting::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  if (node.kind != yaml::Kind::kScalar)
    return Invalid("id: expected bool or IdType string, got " + yaml::ShortTag(node));
  IdSetting decoded{.is_set = true};
  if (IsFlag(node)) {
    bool flag = false;
    if (!decoder.Unmarshal(node, flag)) return {};
    decoded.enabled = flag;
    // The plain flag stands for "BigInt": `id: true` and `id: BigInt` decode to the same setting,
    // and both are written back as true.
    if (flag) decoded.type = "BigInt";
  } else {
    // Any scalar without a bool tag is taken by its text, so `id: 5` gives the type "5";
    // DecodeJson refuses the number 5.
    decoded.enabled = true;
    decoded.type = node.value;
  }
  *this = std::move(decoded);
  return {};
}

Result<yaml::Node> IdSetting::EncodeYaml() const {
  // This test has to come first: an unset value also has `enabled` false and would otherwise be
  // written as a false nobody wrote.
  if (!is_set) return yaml::Node::Null();
  if (!enabled) return yaml::Node::Bool(false);
  if (type.empty() || type == "BigInt") return yaml::Node::Bool(true);
  return yaml::Node::String(type);
}

Result<json::Value> IdSetting::EncodeJson() const {
  if (!is_set) return json::Value();
  if (!enabled) return json::Value(false);
  if (type.empty() || type == "BigInt") return json::Value(true);
  return json::Value(type);
}

// The branches follow EncodeJson in the same order, so that both give the same JSON. The depth
// goes unnamed because a single scalar has nothing nested in it.
Status IdSetting::AppendJsonText(std::string& out, std::size_t) const {
  if (!is_set) {
    out += "null";
  } else if (!enabled) {
    out += "false";
  } else if (type.empty() || type == "BigInt") {
    out += "true";
  } else {
    json::AppendQuoted(out, type);
  }
  return {};
}

Status IdSetting::DecodeJson(const json::Value& value) {
  // Leaves the object as it is rather than resetting it, so a null reads as unset only into a
  // fresh setting.
  if (value.is_null()) return {};
  if (value.is_bool()) {
    *this = IdSetting{.enabled = value.as_bool(), .type = value.as_bool() ? "BigInt" : "", .is_set = true};
    return {};
  }
  if (value.is_string()) {
    *this = IdSetting{.enabled = true, .type = value.as_string(), .is_set = true};
    return {};
  }
  return Invalid("id: expected bool or string");
}

// ---- OrderByList -------------------------------------------------------------

Status OrderByList::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  if (node.kind == yaml::Kind::kScalar) {
    assign({OrderByItem{node.value, std::string(kAscending)}});
    return {};
  }
  if (node.kind != yaml::Kind::kSequence) {
    return Invalid(fmt::format("orderBy: expected string or sequence, got {}", KindNumber(node)));
  }
  // Decoded into a plain vector on the side: the target type would lead back into this hook, and a
  // failure must leave the current list alone.
  std::vector<OrderByItem> items;
  if (Status status = yaml::DecodeNode(node, items, decoder.options()); !status) {
    return Fail(Error::Wrap("orderBy", status.error(), ErrorKind::kInvalid));
  }
  DefaultDirections(items);
  assign(items.begin(), items.end());
  return {};
}

Result<yaml::Node> OrderByList::EncodeYaml() const {
  if (empty()) return yaml::Node::Null();
  // The length of the list and the exact direction decide, not the way it was read: a one-item
  // list of `name` ascending comes back as the bare `name`.
  if (size() == 1 && front().direction == kAscending) return yaml::Node::String(front().column);
  // The cast to the base encodes the items themselves; with the class's own type the call would
  // come back to this method.
  return yaml::Encode(static_cast<const std::vector<OrderByItem>&>(*this));
}

Result<json::Value> OrderByList::EncodeJson() const {
  return yaml::EncodeJson(static_cast<const std::vector<OrderByItem>&>(*this));
}

Status OrderByList::AppendJsonText(std::string& out, std::size_t depth) const {
  return yaml::AppendJson(out, static_cast<const std::vector<OrderByItem>&>(*this), depth);
}

Status OrderByList::DecodeJson(const json::Value& value) {
  if (value.is_null()) {
    clear();
    return {};
  }
  if (value.is_string()) {
    assign({OrderByItem{value.as_string(), std::string(kAscending)}});
    return {};
  }
  std::vector<OrderByItem> items;
  // A non-array is refused before decoding, and the item decoder's own error is dropped, so 5,
  // ["name"] and {"column":"name"} all give the same message.
  if (!value.is_array() || !yaml::DecodeJson(value, items)) {
    return Invalid("orderBy: expected string or array of {column, direction}");
  }
  DefaultDirections(items);
  assign(items.begin(), items.end());
  return {};
}

// ---- LocalizedString ---------------------------------------------------------

std::string LocalizedString::Resolve(std::string_view locale, std::string_view fallback) const {
  if (!is_map) return value;
  // Presence decides, not content, so an empty entry ends the search. The key is copied to a
  // std::string because this map's find takes no string_view.
  for (std::string_view key : {locale, fallback}) {
    if (auto it = values.find(std::string(key)); it != values.end()) return it->second;
  }
  return values.empty() ? std::string() : values.begin()->second;
}

std::string Resolve(const Boxed<LocalizedString>& text, std::string_view locale, std::string_view fallback) {
  return text ? text->Resolve(locale, fallback) : std::string();
}

Status LocalizedString::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  if (node.kind == yaml::Kind::kScalar) {
    *this = LocalizedString{.value = node.value};
    return {};
  }
  if (node.kind != yaml::Kind::kMapping) {
    return Invalid(fmt::format("LocalizedString: expected string or map, got {}", KindNumber(node)));
  }
  LocalizedString decoded{.is_map = true};
  if (Status status = yaml::DecodeNode(node, decoded.values, decoder.options()); !status) return status;
  *this = std::move(decoded);
  return {};
}

Result<yaml::Node> LocalizedString::EncodeYaml() const {
  // `is_map` decides even when `values` is empty, so a mapping without entries does not turn into
  // an empty text.
  if (is_map) return yaml::Encode(values);
  return yaml::Node::String(value);
}

Result<json::Value> LocalizedString::EncodeJson() const {
  if (is_map) return yaml::EncodeJson(values);
  return json::Value(value);
}

Status LocalizedString::AppendJsonText(std::string& out, std::size_t depth) const {
  if (is_map) return yaml::AppendJson(out, values, depth);
  json::AppendQuoted(out, value);
  return {};
}

Status LocalizedString::DecodeJson(const json::Value& json) {
  if (json.is_string()) {
    *this = LocalizedString{.value = json.as_string()};
    return {};
  }
  // There is no kind check here: a number goes to the map decoder and fails with that decoder's
  // message.
  LocalizedString decoded{.is_map = true};
  if (Status status = yaml::DecodeJson(json, decoded.values); !status) return status;
  *this = std::move(decoded);
  return {};
}

// ---- EnumValue ---------------------------------------------------------------

const std::string& EnumValue::GetValue() const {
  // The result refers into this value, so it lasts only until the value is changed or destroyed.
  // An object flag without an object falls back to the plain text.
  if (is_object && object_val) return object_val->value;
  return string_val;
}

Status EnumValue::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  if (node.kind == yaml::Kind::kScalar) {
    *this = EnumValue{.string_val = node.value};
    return {};
  }
  if (node.kind != yaml::Kind::kMapping) {
    return Invalid(fmt::format("EnumValue: expected string or map, got {}", KindNumber(node)));
  }
  InlineEnumValue object;
  if (Status status = yaml::DecodeNode(node, object, decoder.options()); !status) return status;
  *this = EnumValue{.object_val = std::move(object), .is_object = true};
  return {};
}

Result<json::Value> EnumValue::EncodeJson() const {
  if (!is_object) return json::Value(string_val);
  // With the flag set but no object, an empty record is written, which keeps the object shape:
  // {"value":""}.
  return yaml::EncodeJson(object_val.value_or(InlineEnumValue{}));
}

Status EnumValue::AppendJsonText(std::string& out, std::size_t depth) const {
  if (!is_object) {
    json::AppendQuoted(out, string_val);
    return {};
  }
  static const InlineEnumValue kEmpty;
  return yaml::AppendJson(out, object_val ? *object_val : kEmpty, depth);
}

Status EnumValue::DecodeJson(const json::Value& value) {
  if (value.is_string()) {
    *this = EnumValue{.string_val = value.as_string()};
    return {};
  }
  // Everything but a text is tried as a record, so the number 5 fails here, although the YAML hook
  // reads a 5 as the text "5".
  InlineEnumValue object;
  if (Status status = yaml::DecodeJson(value, object); !status) return status;
  *this = EnumValue{.object_val = std::move(object), .is_object = true};
  return {};
}

// ---- EnumField ---------------------------------------------------------------

std::vector<std::string> EnumField::GetStringValues() const {
  // The result alone does not tell a reference from a list of one value; `is_ref` does. A
  // reference without a name gives one empty string, not an empty list, so IsEmpty is the test for
  // that.
  if (is_ref) return {string_ref};
  std::vector<std::string> result;
  result.reserve(values.size());
  for (const EnumValue& value : values) result.push_back(value.GetValue());
  return result;
}

bool EnumField::IsEmpty() const { return is_ref ? string_ref.empty() : values.empty(); }

std::vector<std::string> GetStringValues(const Boxed<EnumField>& field) {
  return field ? field->GetStringValues() : std::vector<std::string>{};
}

bool IsEmpty(const Boxed<EnumField>& field) { return !field || field->IsEmpty(); }

Status EnumField::DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder) {
  if (node.kind == yaml::Kind::kScalar) {
    *this = EnumField{.string_ref = node.value, .is_ref = true};
    return {};
  }
  if (node.kind != yaml::Kind::kSequence) {
    return Invalid(fmt::format("EnumField: expected string or array, got {}", KindNumber(node)));
  }
  EnumField decoded;
  if (Status status = yaml::DecodeNode(node, decoded.values, decoder.options()); !status) return status;
  *this = std::move(decoded);
  return {};
}

Result<yaml::Node> EnumField::EncodeYaml() const {
  if (is_ref) return yaml::Node::String(string_ref);
  // Each value as written, so that the text reads back (a property is shown
  // to be read and written again, unlike the record form of `values`).
  yaml::Node list = yaml::Node::Sequence();
  for (const EnumValue& value : values) {
    // Node::String marks the value as text, so "1" is written with quotes and does not come back
    // as a number.
    if (!value.is_object) {
      list.Append(yaml::Node::String(value.string_val));
      continue;
    }
    Result<yaml::Node> object = yaml::Encode(value.object_val ? *value.object_val : InlineEnumValue{});
    if (!object) return object;
    list.Append(std::move(*object));
  }
  return list;
}

Result<json::Value> EnumField::EncodeJson() const {
  if (is_ref) return json::Value(string_ref);
  // Each value's own JSON hook picks its shape, so a mixed list becomes ["a",{"value":"b"}].
  return yaml::EncodeJson(values);
}

Status EnumField::AppendJsonText(std::string& out, std::size_t depth) const {
  if (!is_ref) return yaml::AppendJson(out, values, depth);
  json::AppendQuoted(out, string_ref);
  return {};
}

Status EnumField::DecodeJson(const json::Value& value) {
  if (value.is_string()) {
    *this = EnumField{.string_ref = value.as_string(), .is_ref = true};
    return {};
  }
  EnumField decoded;
  if (Status status = yaml::DecodeJson(value, decoded.values); !status) return status;
  *this = std::move(decoded);
  return {};
}

}  // namespace plivex::schema
