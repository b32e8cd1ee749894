#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/boxed.h"
#include "base/compact_optional.h"

namespace plivex::json {

class Value;
struct Member;

using Array = std::vector<Value>;

// How an object's keys are ordered when it is encoded. A record keeps the
// order its keys were set in (records are written in declared field order);
// a map is written with its keys sorted by bytes, whatever the order they were
// set in, so that outputs keyed by names are deterministic.
enum class ObjectKind { kRecord, kMap };

// A JSON object: members in the order they were first set, each key once.
// Setting a key that exists replaces its value in place. Lookups by key are
// constant time on average for large objects. Not thread-safe for writers;
// concurrent const use is safe.
class Object {
 public:
  explicit Object(ObjectKind kind = ObjectKind::kRecord);
  Object(const Object&);
  Object(Object&&) noexcept;
  Object& operator=(const Object&);
  Object& operator=(Object&&) noexcept;
  ~Object();

  static Object Record() { return Object(ObjectKind::kRecord); }
  static Object Map() { return Object(ObjectKind::kMap); }

  ObjectKind kind() const { return kind_; }
  void set_kind(ObjectKind kind) { kind_ = kind; }

  // Sets the member and returns its stored value. An existing key keeps its
  // position and takes the new value.
  Value& Set(std::string key, Value value);

  // The member's value, or nullptr when the key is missing. A key that holds
  // null gives a pointer to a null value, so missing and null stay apart.
  // The pointer stays valid until the object is next changed.
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }

  std::size_t size() const;
  bool empty() const;

  // Members in the order they were first set. Read-only, so that keys cannot
  // change under the index; change a value through Find or Set.
  const Member* begin() const;
  const Member* end() const;

  // Members sorted by key bytes (the order a map is encoded in).
  std::vector<const Member*> SortedMembers() const;

  // Same kind and the same members in the same order.
  friend bool operator==(const Object& a, const Object& b);

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };

  void RebuildIndex();

  ObjectKind kind_;
  std::vector<Member> members_;
  // Key → position in members_, kept only for objects past a few members;
  // small objects are searched directly.
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

// A JSON value: null, a flag, a number, a text, an array or an object.
// Integers and doubles stay apart: an integer is kInt, or kUint only when it
// is above the int64 range, so equal integers always compare equal. Copies
// are deep. Not thread-safe for writers; concurrent const use is safe.
class Value {
 public:
  enum class Type { kNull, kBool, kInt, kUint, kDouble, kString, kArray, kObject };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : data_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
             !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>)
  Value(T value) {
    if constexpr (std::is_signed_v<T>) {
      data_ = static_cast<std::int64_t>(value);
    } else {
      SetUnsigned(value);
    }
  }
  Value(double value) : data_(value) {}
  Value(std::string value) : data_(std::move(value)) {}
  Value(std::string_view value) : data_(std::string(value)) {}
  Value(const char* value) : data_(std::string(value)) {}
  // Any other pointer would silently become a flag.
  template <typename T>
  Value(const T*) = delete;
  Value(Array value) : data_(std::move(value)) {}
  Value(Object value) : data_(std::move(value)) {}

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::kNull; }
  bool is_bool() const { return type() == Type::kBool; }
  bool is_int() const { return type() == Type::kInt; }
  bool is_uint() const { return type() == Type::kUint; }
  bool is_double() const { return type() == Type::kDouble; }
  bool is_number() const { return is_int() || is_uint() || is_double(); }
  bool is_string() const { return type() == Type::kString; }
  bool is_array() const { return type() == Type::kArray; }
  bool is_object() const { return type() == Type::kObject; }

  // REQUIRES: the value has the type asked for.
  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // An integer that fits int64; nothing for other values (doubles included).
  std::optional<std::int64_t> ToInt64() const;
  // Any number as a double (large integers rounded); nothing for other values.
  std::optional<double> ToDouble() const;

  // The member of an object, or nullptr when this is not an object or the key
  // is missing (see Object::Find).
  const Value* Find(std::string_view key) const;
  Value* Find(std::string_view key);

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  void SetUnsigned(std::uint64_t value);

  // Alternatives in the order of Type.
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member&, const Member&) = default;
};

// The JSON name of a value's type as messages show it: "null", "bool",
// "number", "string", "array" or "object".
std::string_view TypeName(Value::Type type);

// Empty in the sense of "written when not empty": null, false, a zero number,
// empty text, and an array or object without members.
bool IsEmpty(const Value& value);

// When a record field is written.
enum class FieldMode {
  kAlways,        // always; an absent value is written as null
  kWhenSet,       // left out only when absent; false, 0 and "" are written
  kWhenNotEmpty,  // left out when absent or empty (IsEmpty)
};

// Builds a record (ObjectKind::kRecord) field by field in declared order,
// applying each field's write rule:
//
//   json::RecordBuilder()
//       .Always("version", lock.version)
//       .WhenNotEmpty("connections", connections)
//       .WhenSet("auditLog", audit)   // std::optional<Value>
//       .Build();
class RecordBuilder {
 public:
  // The general form; std::nullopt is an absent value. The typed forms take
  // std::optional, Boxed (base/boxed.h), OptionalBool and OptionalInt64
  // (base/compact_optional.h) alike.
  RecordBuilder& Add(std::string_view key, std::optional<Value> value, FieldMode mode);

  RecordBuilder& Always(std::string_view key, Value value) { return Add(key, std::move(value), FieldMode::kAlways); }
  template <typename T>
  RecordBuilder& Always(std::string_view key, const std::optional<T>& value) {
    return Add(key, Optional(value), FieldMode::kAlways);
  }
  template <typename T>
  RecordBuilder& Always(std::string_view key, const Boxed<T>& value) {
    return Add(key, Optional(value), FieldMode::kAlways);
  }
  template <typename O>
    requires plivex::detail::IsCompactOptional<O>::value
  RecordBuilder& Always(std::string_view key, const O& value) {
    return Add(key, Optional(value), FieldMode::kAlways);
  }
  template <typename T>
  RecordBuilder& WhenSet(std::string_view key, const std::optional<T>& value) {
    return Add(key, Optional(value), FieldMode::kWhenSet);
  }
  template <typename T>
  RecordBuilder& WhenSet(std::string_view key, const Boxed<T>& value) {
    return Add(key, Optional(value), FieldMode::kWhenSet);
  }
  template <typename O>
    requires plivex::detail::IsCompactOptional<O>::value
  RecordBuilder& WhenSet(std::string_view key, const O& value) {
    return Add(key, Optional(value), FieldMode::kWhenSet);
  }
  RecordBuilder& WhenNotEmpty(std::string_view key, Value value) {
    return Add(key, std::move(value), FieldMode::kWhenNotEmpty);
  }
  template <typename T>
  RecordBuilder& WhenNotEmpty(std::string_view key, const std::optional<T>& value) {
    return Add(key, Optional(value), FieldMode::kWhenNotEmpty);
  }
  template <typename T>
  RecordBuilder& WhenNotEmpty(std::string_view key, const Boxed<T>& value) {
    return Add(key, Optional(value), FieldMode::kWhenNotEmpty);
  }
  template <typename O>
    requires plivex::detail::IsCompactOptional<O>::value
  RecordBuilder& WhenNotEmpty(std::string_view key, const O& value) {
    return Add(key, Optional(value), FieldMode::kWhenNotEmpty);
  }

  // The record; the builder is left empty.
  Object BuildObject() { return std::exchange(object_, Object(ObjectKind::kRecord)); }
  Value Build() { return Value(BuildObject()); }

 private:
  // std::optional<T>, Boxed<T>, OptionalBool or OptionalInt64.
  template <typename O>
  static std::optional<Value> Optional(const O& value) {
    if (!value) return std::nullopt;
    return Value(*value);
  }

  Object object_{ObjectKind::kRecord};
};

}  // namespace plivex::json
