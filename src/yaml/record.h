#pragma once

// A record's field table: one list per record type that names each field's
// YAML key and JSON key, and from which the YAML decoder (decode.h), the YAML
// encoder (encode.h) and the JSON form (json_form.h) all work, so that a
// record's keys are written down once.
//
// A record type R declares its table next to it, in its own namespace, and
// defines it where it includes "yaml/fields.h":
//
//   // config.h
//   struct MigrationConfig {
//     std::string type;
//     std::optional<bool> stable_timestamps;
//     std::optional<MigrationOptions> options;
//   };
//   const yaml::Fields<MigrationConfig>& FieldsOf(yaml::Tag<MigrationConfig>);
//
//   // config.cpp
//   const yaml::Fields<MigrationConfig>& FieldsOf(yaml::Tag<MigrationConfig>) {
//     static const yaml::Fields<MigrationConfig> fields("config.MigrationConfig", {
//         yaml::Field<&MigrationConfig::type>("type"),
//         yaml::Field<&MigrationConfig::stable_timestamps>("stableTimestamps").OmitEmpty(),
//         yaml::Field<&MigrationConfig::options>("options").OmitEmpty(),
//     });
//     return fields;
//   }
//
// Field values may be: std::string or SlimString (base/slim_string.h), bool, integers, double, std::optional or
// Boxed (base/boxed.h) of a value (absent stays apart from empty), OptionalBool
// and OptionalInt64 (base/compact_optional.h), std::vector or SlimVector,
// std::array, std::map<std::string, V> or SlimMap (base/slim_container.h), yaml::Value ("any
// value"), yaml::Node (the subtree as written), other records, and types with
// hooks of their own.
//
// Hooks are member functions a type may have; each replaces the table (or the
// built-in form) for its direction:
//   Status DecodeYaml(const yaml::Node& node, yaml::Decoder& decoder);
//       run for every non-null value (aliases already resolved); an error
//       it returns ends the decoding pass and is passed through unchanged.
//   Result<yaml::Node> EncodeYaml() const;
//   Result<json::Value> EncodeJson() const;
//   Status DecodeJson(const json::Value& value);
//       run also for a JSON null unless the field is an std::optional.
//   bool IsZero() const;   emptiness for "omit when empty"
// A type with hooks but no table names itself for messages with
//   static constexpr std::string_view kTypeName = "schema.OrderByList";

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "base/boxed.h"
#include "base/compact_optional.h"
#include "base/slim_container.h"
#include "base/error.h"
#include "base/slim_string.h"
#include "json/value.h"
#include "yaml/node.h"
#include "yaml/value.h"

namespace plivex::yaml {

class Decoder;
class JsonMembers;
class JsonReader;

// The argument through which a record's FieldsOf is found (by
// argument-dependent lookup in the record's namespace).
template <typename T>
struct Tag {};

template <typename R>
class Fields;

// The JSON Schema type of a field's values, as a listing of arguments shows
// it; kAny where any value is taken or a hook decides. Its word and what
// values it takes: JsonTypeName and JsonTypeTakes (json_form.h).
enum class JsonType : std::uint8_t { kAny, kString, kInteger, kNumber, kBoolean, kArray, kObject };

// How one field of record R is read and written. Made by Field<&R::member>
// or Inline<&R::member> (fields.h); the modifiers return changed copies.
template <typename R>
struct FieldSpec {
  std::string_view yaml_key;  // empty: not read from or written to YAML
  std::string_view json_key;  // empty: no JSON form
  json::FieldMode json_mode = json::FieldMode::kAlways;
  bool yaml_omit_empty = false;  // left out of YAML output when IsZero
  bool is_inline = false;        // a record whose keys sit at R's own level
  // What a listing of arguments (an MCP tool's or prompt's) shows of the
  // field: its JSON Schema type, taken from the field's type, the
  // description, and whether a call must give it.
  JsonType json_type = JsonType::kAny;
  std::string_view description;
  bool required = false;

  // Set by the factories. For an inline field the key-taking forms act on
  // the inline record's keys and return false for a key it does not have.
  void (*decode_yaml)(Decoder&, const Node&, R&) = nullptr;
  bool (*decode_yaml_key)(Decoder&, std::string_view, const Node&, R&) = nullptr;
  bool (*is_zero)(const R&) = nullptr;
  Status (*encode_yaml)(const R&, const FieldSpec&, Node& mapping) = nullptr;
  Status (*encode_json)(const R&, const FieldSpec&, json::Object& object) = nullptr;
  // The JSON member as text (json_text.h); not set for an inline field.
  Status (*append_json)(const R&, const FieldSpec&, JsonMembers& members) = nullptr;
  void (*decode_json)(JsonReader&, const json::Value&, R&) = nullptr;
  bool (*decode_json_key)(JsonReader&, std::string_view, const json::Value&, R&) = nullptr;
  const std::vector<std::string_view>& (*inline_yaml_keys)() = nullptr;

  // Left out of both outputs when empty: of YAML output when IsZero, of JSON
  // output when empty in JSON's sense (absent, "", false, 0, no items).
  FieldSpec OmitEmpty() const {
    FieldSpec copy = *this;
    copy.yaml_omit_empty = true;
    copy.json_mode = json::FieldMode::kWhenNotEmpty;
    return copy;
  }
  FieldSpec JsonMode(json::FieldMode mode) const {
    FieldSpec copy = *this;
    copy.json_mode = mode;
    return copy;
  }
  FieldSpec JsonKey(std::string_view key) const {
    FieldSpec copy = *this;
    copy.json_key = key;
    return copy;
  }
  FieldSpec NoJson() const { return JsonKey({}); }
  FieldSpec Describe(std::string_view text) const {
    FieldSpec copy = *this;
    copy.description = text;
    return copy;
  }
  FieldSpec Required() const {
    FieldSpec copy = *this;
    copy.required = true;
    return copy;
  }
  FieldSpec NoYaml() const {
    FieldSpec copy = *this;
    copy.yaml_key = {};
    return copy;
  }
};

// The table of record R: its name in messages ("config.PlivexConfig") and its
// fields in declared order. Made once per record type and only read
// afterwards, so it is safe to share between threads.
template <typename R>
class Fields {
 public:
  Fields(std::string_view name, std::initializer_list<FieldSpec<R>> specs) : name_(name), specs_(specs) {
    for (std::size_t i = 0; i < specs_.size(); ++i) {
      const FieldSpec<R>& spec = specs_[i];
      if (spec.is_inline) {
        inline_.push_back(&spec);
        for (std::string_view key : spec.inline_yaml_keys()) yaml_keys_.push_back(key);
        continue;
      }
      if (!spec.yaml_key.empty()) {
        yaml_index_.emplace(spec.yaml_key, i);
        yaml_keys_.push_back(spec.yaml_key);
      }
      if (!spec.json_key.empty()) json_index_.emplace(spec.json_key, i);
    }
  }
  Fields(const Fields&) = delete;
  Fields& operator=(const Fields&) = delete;

  std::string_view name() const { return name_; }
  std::span<const FieldSpec<R>> specs() const { return specs_; }
  std::span<const FieldSpec<R>* const> inline_specs() const { return inline_; }

  // The field of R itself (not of an inline record) with the key, or nullptr.
  const FieldSpec<R>* FindYaml(std::string_view key) const { return Find(yaml_index_, key); }
  const FieldSpec<R>* FindJson(std::string_view key) const { return Find(json_index_, key); }

  // Every YAML key R takes, inline records' keys included, in field order.
  const std::vector<std::string_view>& yaml_keys() const { return yaml_keys_; }
  bool HasYamlKey(std::string_view key) const {
    if (yaml_index_.contains(key)) return true;
    for (std::string_view k : yaml_keys_) {
      if (k == key) return true;
    }
    return false;
  }

 private:
  using Index = std::unordered_map<std::string_view, std::size_t>;
  const FieldSpec<R>* Find(const Index& index, std::string_view key) const {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &specs_[it->second];
  }

  std::string_view name_;
  std::vector<FieldSpec<R>> specs_;
  std::vector<const FieldSpec<R>*> inline_;
  Index yaml_index_;
  Index json_index_;
  std::vector<std::string_view> yaml_keys_;
};

template <typename T>
concept Record = requires {
  { FieldsOf(Tag<T>{}) } -> std::same_as<const Fields<T>&>;
};

// The YAML keys a record type takes (the allowed keys of a strict check).
template <Record R>
const std::vector<std::string_view>& KnownKeys() {
  return FieldsOf(Tag<R>{}).yaml_keys();
}

namespace detail {

// std::optional and Boxed (base/boxed.h) are read, written and compared
// alike: absent stays apart from an empty or zero value.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsOptional<Boxed<T>> : std::true_type {};
// OptionalBool and OptionalInt64 (base/compact_optional.h) are read and
// written as std::optional too, but yield their value rather than a
// reference to it: a decoder fills a copy and assigns it back.
template <>
struct IsOptional<OptionalBool> : std::true_type {};
template <>
struct IsOptional<OptionalInt64> : std::true_type {};
using plivex::detail::IsCompactOptional;

template <typename T>
struct IsVector : std::false_type {};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type {};
// SlimVector and SlimMap (base/slim_container.h) are read and written as the
// std container they hold.
template <typename T>
struct IsVector<SlimVector<T>> : std::true_type {};

template <typename T>
struct IsTextMap : std::false_type {};
template <typename V, typename C, typename A>
struct IsTextMap<std::map<std::string, V, C, A>> : std::true_type {};
template <typename V>
struct IsTextMap<SlimMap<std::string, V>> : std::true_type {};

template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <typename T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// The two text types, read and written alike.
template <typename T>
concept Text = std::same_as<T, std::string> || std::same_as<T, SlimString>;

template <typename T>
concept NamedType = requires {
  { T::kTypeName } -> std::convertible_to<std::string_view>;
};

}  // namespace detail

// The name of a field type in messages, in the style of the YAML texts users
// know: "string", "int", "bool", "float64", "[]string",
// "map[string]config.ConnectionConfig", a record's table name.
template <typename T>
std::string TypeName() {
  if constexpr (detail::Text<T>) {
    return "string";
  } else if constexpr (std::same_as<T, bool>) {
    return "bool";
  } else if constexpr (detail::Integer<T>) {
    // 64-bit signed integers are the plain "int" of record fields.
    if constexpr (std::is_signed_v<T>) return sizeof(T) == 8 ? "int" : "int" + std::to_string(8 * sizeof(T));
    return "uint" + std::to_string(8 * sizeof(T));
  } else if constexpr (std::floating_point<T>) {
    return sizeof(T) == 4 ? "float32" : "float64";
  } else if constexpr (std::same_as<T, Value>) {
    return "interface {}";
  } else if constexpr (std::same_as<T, Node>) {
    return "yaml.Node";
  } else if constexpr (detail::IsOptional<T>::value) {
    return "*" + TypeName<typename T::value_type>();
  } else if constexpr (detail::IsVector<T>::value) {
    return "[]" + TypeName<typename T::value_type>();
  } else if constexpr (detail::IsTextMap<T>::value) {
    return "map[string]" + TypeName<typename T::mapped_type>();
  } else if constexpr (detail::IsArray<T>::value) {
    return "[" + std::to_string(std::tuple_size_v<T>) + "]" + TypeName<typename T::value_type>();
  } else if constexpr (Record<T>) {
    return std::string(FieldsOf(Tag<T>{}).name());
  } else {
    static_assert(detail::NamedType<T>, "a field type needs a table or a kTypeName");
    return std::string(T::kTypeName);
  }
}

}  // namespace plivex::yaml
