#pragma once

// Writing typed values as YAML: records through their field tables (each
// field under its YAML key, in table order, left out when marked OmitEmpty
// and IsZero), lists as sequences, maps in key order, "any values" through
// ToNode (value.h), texts styled by Node::String, and types with an
// EncodeYaml hook through the hook.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "base/error.h"
#include "yaml/emit.h"
#include "yaml/node.h"
#include "yaml/record.h"
#include "yaml/value.h"

namespace plivex::yaml {

// The node tree of a value.
template <typename T>
Result<Node> Encode(const T& value);

// The YAML text of a value (Encode, then Emit).
template <typename T>
Result<std::string> Marshal(const T& value, EmitOptions options = {});

// Emptiness for OmitEmpty: "", false, 0, an absent optional, a list or map
// without items, a null any-value, a record whose fields are all empty; a
// type may say for itself through `bool IsZero() const`.
template <typename T>
bool IsZero(const T& value);

// ---------------------------------------------------------------------------
// Implementation.

namespace detail {

template <typename T>
concept YamlEncodeHook = requires(const T& t) {
  { t.EncodeYaml() } -> std::same_as<Result<Node>>;
};

template <typename T>
concept ZeroHook = requires(const T& t) {
  { t.IsZero() } -> std::same_as<bool>;
};

}  // namespace detail

template <typename T>
bool IsZero(const T& value) {
  if constexpr (detail::ZeroHook<T>) {
    return value.IsZero();
  } else if constexpr (detail::Text<T>) {
    return value.empty();
  } else if constexpr (std::same_as<T, bool>) {
    return !value;
  } else if constexpr (std::is_arithmetic_v<T>) {
    return value == 0;
  } else if constexpr (detail::IsOptional<T>::value) {
    return !value.has_value();
  } else if constexpr (detail::IsVector<T>::value || detail::IsTextMap<T>::value) {
    return value.empty();
  } else if constexpr (detail::IsArray<T>::value) {
    for (const auto& item : value) {
      if (!IsZero(item)) return false;
    }
    return true;
  } else if constexpr (std::same_as<T, Value>) {
    return value.is_null();
  } else if constexpr (std::same_as<T, Node>) {
    return value.kind == Kind::kScalar && !value.tagged && value.value.empty() && value.anchor.empty() &&
           ShortTag(value) == kNullTag;
  } else if constexpr (Record<T>) {
    for (const auto& spec : FieldsOf(Tag<T>{}).specs()) {
      if (!spec.is_zero(value)) return false;
    }
    return true;
  } else {
    return false;
  }
}

template <typename T>
Result<Node> Encode(const T& value) {
  if constexpr (detail::YamlEncodeHook<T>) {
    return value.EncodeYaml();
  } else if constexpr (detail::Text<T>) {
    return Node::String(value);
  } else if constexpr (std::same_as<T, bool>) {
    return Node::Bool(value);
  } else if constexpr (detail::Integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      return Node::Int(value);
    } else {
      return Node::Uint(value);
    }
  } else if constexpr (std::floating_point<T>) {
    return Node::Float(static_cast<double>(value));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) return Node::Null();
    return Encode(*value);
  } else if constexpr (detail::IsVector<T>::value || detail::IsArray<T>::value) {
    Node node = Node::Sequence();
    for (const auto& item : value) {
      auto encoded = Encode(item);
      if (!encoded) return encoded;
      node.Append(std::move(*encoded));
    }
    return node;
  } else if constexpr (detail::IsTextMap<T>::value) {
    Node node = Node::Mapping();
    for (const auto& [key, item] : value) {
      auto encoded = Encode(item);
      if (!encoded) return encoded;
      node.Add(key, std::move(*encoded));
    }
    return node;
  } else if constexpr (std::same_as<T, Value>) {
    return ToNode(value);
  } else if constexpr (std::same_as<T, Node>) {
    return value;
  } else if constexpr (Record<T>) {
    Node node = Node::Mapping();
    for (const auto& spec : FieldsOf(Tag<T>{}).specs()) {
      if (spec.yaml_key.empty() && !spec.is_inline) continue;
      if (Status status = spec.encode_yaml(value, spec, node); !status) return Fail(status.error());
    }
    return node;
  } else {
    // A hook type with a decoding hook but no encoding one.
    return Fail("yaml: cannot marshal type " + TypeName<T>(), ErrorKind::kInvalid);
  }
}

template <typename T>
Result<std::string> Marshal(const T& value, EmitOptions options) {
  auto node = Encode(value);
  if (!node) return Fail(node.error());
  return Emit(*node, options);
}

}  // namespace plivex::yaml
