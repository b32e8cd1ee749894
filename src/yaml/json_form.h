#pragma once

// The JSON form of typed values, driven by the same field tables as the YAML
// form (record.h). Records become JSON records (json::Object of kind kRecord)
// with their JSON keys in table order, each written by its mode:
// kAlways (an absent optional as null), kWhenSet (left out when absent), or
// kWhenNotEmpty (left out when absent, "", false, 0, without items, a null
// any-value, or IsZero for a type with that hook). Records and hook types are
// never "empty" otherwise. Maps become JSON maps (sorted keys when written).
//
// Reading a record takes each member by its JSON key, else by a key equal in
// simple case folding; unknown members are ignored; a null leaves plain
// fields unchanged and empties optionals, lists, maps and any-values. A
// member of the wrong type is left as it was and the first such problem is
// reported after the whole value is read, in the style of the JSON messages
// users know:
//   json: cannot unmarshal string into Go struct field SchemaOptions.options.timestamps of type bool
//   json: cannot unmarshal number 1.5 into Go value of type int
// An error from a DecodeJson hook ends the reading at once and is returned
// unchanged.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "yaml/record.h"
#include "yaml/value.h"

namespace plivex::yaml {

// The JSON Schema word of a type ("string", "integer", ...; "" for kAny),
// and whether a JSON value is of it (kAny takes every value).
std::string_view JsonTypeName(JsonType type);
bool JsonTypeTakes(JsonType type, const json::Value& value);

template <typename T>
Result<json::Value> EncodeJson(const T& value);

template <typename T>
Status DecodeJson(const json::Value& json, T& out);

// The state of reading one JSON value into a typed value: the first type
// problem, a hook's fatal error, and where in the record tree it is.
class JsonReader {
 public:
  template <typename T>
  void Read(const json::Value& json, T& out);

  Status Finish();

  // Used by the field tables.
  void PushField(std::string_view key) { fields_.push_back(key); }
  void PopField() { fields_.pop_back(); }
  std::string_view EnterRecord(std::string_view name);
  void LeaveRecord(std::string_view previous) { record_ = previous; }

 private:
  // A text, bool, integer or floating-point value. Defined in json_form.cpp
  // for each type of those kinds, since nothing in it depends on the
  // caller's own types; the other kinds stay templates here, as they reach
  // into each record's, container's and optional's element types.
  template <typename T>
  void ReadScalar(const json::Value& json, T& out);

  void TypeError(std::string what, std::string type_name);
  void SetFatal(Error error) {
    if (!fatal_) fatal_ = std::move(error);
  }
  bool failed() const { return fatal_.has_value(); }

  std::optional<Error> first_;
  std::optional<Error> fatal_;
  std::vector<std::string_view> fields_;
  std::string_view record_;
};

// ---------------------------------------------------------------------------
// Implementation.

namespace detail {

template <typename T>
concept JsonEncodeHook = requires(const T& t) {
  { t.EncodeJson() } -> std::same_as<Result<json::Value>>;
};

template <typename T>
concept JsonDecodeHook = requires(T& t, const json::Value& value) {
  { t.DecodeJson(value) } -> std::same_as<Status>;
};

template <typename T>
concept JsonZeroHook = requires(const T& t) {
  { t.IsZero() } -> std::same_as<bool>;
};

// How a JSON value is named in type problems: "string", "number 1.5", ...
std::string JsonWhat(const json::Value& value, bool with_number);
bool EqualFoldKey(std::string_view a, std::string_view b);

template <typename T>
bool IsAbsent(const T& value) {
  if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (std::same_as<T, Value>) {
    return value.is_null();
  } else {
    return false;
  }
}

template <typename T>
bool IsJsonEmpty(const T& value) {
  if constexpr (JsonZeroHook<T>) {
    return value.IsZero();
  } else if constexpr (IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (std::same_as<T, Value>) {
    return value.is_null();
  } else if constexpr (Text<T>) {
    return value.empty();
  } else if constexpr (std::same_as<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == 0;
  } else if constexpr (IsVector<T>::value || IsTextMap<T>::value || IsArray<T>::value) {
    return value.empty();
  } else {
    return false;
  }
}

// The JSON Schema type of a field's values.
template <typename T>
constexpr JsonType JsonSchemaType() {
  if constexpr (IsOptional<T>::value) {
    return JsonSchemaType<typename T::value_type>();
  } else if constexpr (JsonDecodeHook<T> || std::same_as<T, Value>) {
    return JsonType::kAny;
  } else if constexpr (Text<T>) {
    return JsonType::kString;
  } else if constexpr (std::same_as<T, bool>) {
    return JsonType::kBoolean;
  } else if constexpr (Integer<T>) {
    return JsonType::kInteger;
  } else if constexpr (std::floating_point<T>) {
    return JsonType::kNumber;
  } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
    return JsonType::kArray;
  } else if constexpr (IsTextMap<T>::value || Record<T>) {
    return JsonType::kObject;
  } else {
    return JsonType::kAny;
  }
}

}  // namespace detail

template <typename T>
Result<json::Value> EncodeJson(const T& value) {
  if constexpr (detail::JsonEncodeHook<T>) {
    return value.EncodeJson();
  } else if constexpr (std::same_as<T, SlimString>) {
    return json::Value(value.str());
  } else if constexpr (std::same_as<T, std::string> || std::same_as<T, bool> || std::is_arithmetic_v<T>) {
    return json::Value(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) return json::Value();
    return EncodeJson(*value);
  } else if constexpr (detail::IsVector<T>::value || detail::IsArray<T>::value) {
    json::Array array;
    array.reserve(value.size());
    for (const auto& item : value) {
      auto encoded = EncodeJson(item);
      if (!encoded) return encoded;
      array.push_back(std::move(*encoded));
    }
    return json::Value(std::move(array));
  } else if constexpr (detail::IsTextMap<T>::value) {
    json::Object object = json::Object::Map();
    for (const auto& [key, item] : value) {
      auto encoded = EncodeJson(item);
      if (!encoded) return encoded;
      object.Set(key, std::move(*encoded));
    }
    return json::Value(std::move(object));
  } else if constexpr (std::same_as<T, Value>) {
    return ToJson(value);
  } else if constexpr (Record<T>) {
    json::Object object = json::Object::Record();
    for (const auto& spec : FieldsOf(Tag<T>{}).specs()) {
      if (spec.json_key.empty() && !spec.is_inline) continue;
      if (Status status = spec.encode_json(value, spec, object); !status) return Fail(status.error());
    }
    return json::Value(std::move(object));
  } else {
    // Reached only through a table field that should have been NoJson().
    return Fail("json: unsupported type: " + TypeName<T>(), ErrorKind::kInvalid);
  }
}

template <typename T>
Status DecodeJson(const json::Value& json, T& out) {
  JsonReader reader;
  reader.Read(json, out);
  return reader.Finish();
}

template <typename T>
void JsonReader::Read(const json::Value& json, T& out) {
  if (failed()) return;
  if constexpr (detail::IsOptional<T>::value) {
    if (json.is_null()) {
      out.reset();
      return;
    }
    if constexpr (detail::IsCompactOptional<T>::value) {
      typename T::value_type value = out.has_value() ? *out : typename T::value_type{};
      Read(json, value);
      out = value;
    } else {
      if (!out) out.emplace();
      Read(json, *out);
    }
  } else if constexpr (detail::JsonDecodeHook<T>) {
    if (Status status = out.DecodeJson(json); !status) SetFatal(status.error());
  } else if (json.is_null()) {
    if constexpr (detail::IsVector<T>::value || detail::IsTextMap<T>::value) {
      out.clear();
    } else if constexpr (std::same_as<T, Value>) {
      out = Value();
    }
  } else if constexpr (std::same_as<T, Value>) {
    out = FromJson(json);
  } else if constexpr (detail::Text<T> || std::same_as<T, bool> || detail::Integer<T> || std::floating_point<T>) {
    ReadScalar(json, out);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!json.is_array()) {
      TypeError(detail::JsonWhat(json, false), TypeName<T>());
      return;
    }
    T list;
    list.reserve(json.as_array().size());
    for (const json::Value& item : json.as_array()) {
      typename T::value_type element{};
      Read(item, element);
      list.push_back(std::move(element));
    }
    out = std::move(list);
  } else if constexpr (detail::IsArray<T>::value) {
    if (!json.is_array()) {
      TypeError(detail::JsonWhat(json, false), TypeName<T>());
      return;
    }
    const json::Array& items = json.as_array();
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = typename T::value_type{};
      if (i < items.size()) Read(items[i], out[i]);
    }
  } else if constexpr (detail::IsTextMap<T>::value) {
    if (!json.is_object()) {
      TypeError(detail::JsonWhat(json, false), TypeName<T>());
      return;
    }
    for (const json::Member& member : json.as_object()) {
      typename T::mapped_type element{};
      Read(member.value, element);
      out[member.key] = std::move(element);
    }
  } else if constexpr (Record<T>) {
    if (!json.is_object()) {
      TypeError(detail::JsonWhat(json, false), TypeName<T>());
      return;
    }
    const Fields<T>& fields = FieldsOf(Tag<T>{});
    const std::string_view outer = EnterRecord(fields.name());
    for (const json::Member& member : json.as_object()) {
      if (const FieldSpec<T>* spec = fields.FindJson(member.key)) {
        PushField(spec->json_key);
        spec->decode_json(*this, member.value, out);
        PopField();
      } else {
        bool found = false;
        for (const FieldSpec<T>* spec : fields.inline_specs()) {
          if ((found = spec->decode_json_key(*this, member.key, member.value, out))) break;
        }
        for (const FieldSpec<T>& spec : fields.specs()) {
          if (found) break;
          if (spec.is_inline || spec.json_key.empty() || !detail::EqualFoldKey(spec.json_key, member.key)) continue;
          found = true;
          PushField(spec.json_key);
          spec.decode_json(*this, member.value, out);
          PopField();
        }
      }
      if (failed()) break;
    }
    LeaveRecord(outer);
  } else {
    TypeError(detail::JsonWhat(json, false), TypeName<T>());
  }
}

}  // namespace plivex::yaml
