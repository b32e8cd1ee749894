#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "yaml/node.h"

namespace plivex::yaml {

// A value whose shape a record does not fix ("any value": a column default,
// a primary key that is a text or a list). Decoding gives:
// - null, a flag, an integer (int64, or uint64 above that range), a double,
//   or a text (timestamps too) for a scalar;
// - a list for a sequence;
// - a text-keyed map for a mapping whose keys are all texts;
// - a general map for any other mapping ({1: a}), which has no JSON form, so
//   ToJson fails on it, as it must for such a value.
// Copies are deep. Not thread-safe for writers; concurrent const use is safe.
class Value {
 public:
  enum class Type { kNull, kBool, kInt, kUint, kDouble, kString, kList, kMap, kGeneralMap };

  using List = std::vector<Value>;
  // Entries sorted by key bytes, each key once.
  using Map = std::vector<std::pair<std::string, Value>>;
  // Entries in the order first set, each key once.
  using GeneralMap = std::vector<std::pair<Value, Value>>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool value) : data_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T value) {
    if constexpr (std::is_signed_v<T>) {
      data_ = static_cast<std::int64_t>(value);
    } else if (std::in_range<std::int64_t>(value)) {
      data_ = static_cast<std::int64_t>(value);
    } else {
      data_ = static_cast<std::uint64_t>(value);
    }
  }
  Value(double value) : data_(value) {}
  Value(std::string value) : data_(std::move(value)) {}
  Value(std::string_view value) : data_(std::string(value)) {}
  Value(const char* value) : data_(std::string(value)) {}
  template <typename T>
  Value(const T*) = delete;
  Value(List value) : data_(std::move(value)) {}

  static Value MakeMap() { return Value(Tagged<Map>{}); }
  static Value MakeGeneralMap() { return Value(Tagged<GeneralMap>{}); }

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::kNull; }
  bool is_bool() const { return type() == Type::kBool; }
  bool is_int() const { return type() == Type::kInt; }
  bool is_uint() const { return type() == Type::kUint; }
  bool is_double() const { return type() == Type::kDouble; }
  bool is_string() const { return type() == Type::kString; }
  bool is_list() const { return type() == Type::kList; }
  bool is_map() const { return type() == Type::kMap; }
  bool is_general_map() const { return type() == Type::kGeneralMap; }

  // REQUIRES: the value has the type asked for.
  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const List& as_list() const { return std::get<List>(data_); }
  List& as_list() { return std::get<List>(data_); }
  const Map& as_map() const { return std::get<Map>(data_); }
  const GeneralMap& as_general_map() const { return std::get<GeneralMap>(data_); }

  // Text-keyed maps: the entry's value or nullptr (also when this is not such
  // a map); Set keeps the keys sorted and replaces an existing entry. The
  // pointer lives until the map is next changed.
  const Value* Find(std::string_view key) const;
  // REQUIRES: is_map().
  void Set(std::string key, Value value);
  // General maps. REQUIRES: is_general_map().
  void SetGeneral(Value key, Value value);

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  template <typename T>
  struct Tagged {};
  template <typename T>
  explicit Value(Tagged<T>) : data_(T{}) {}

  // Alternatives in the order of Type.
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, List, Map, GeneralMap> data_;
};

// The kind of a decoded value as messages show it (%T): "<nil>", "bool",
// "int", "uint64", "float64", "string", "[]interface {}",
// "map[string]interface {}", "map[interface {}]interface {}".
std::string TypeName(const Value& value);

// The default text form (%v): 12, 1.5, 1e+06, true, the text itself, <nil>,
// "[a 1]" for a list, "map[a:1 b:x]" for a map with its keys in order
// (general maps: numbers, then texts, each in ascending order).
std::string Format(const Value& value);

// The JSON form: a text-keyed map becomes a JSON map (written with sorted
// keys). A general map, anywhere inside, fails with "json: unsupported
// type: map[interface {}]interface {}".
Result<json::Value> ToJson(const Value& value);

// A value read from JSON: every number becomes a double, as JSON numbers
// have no integer type of their own; objects become text-keyed maps.
Value FromJson(const json::Value& value);

// The YAML form: texts styled by Node::String, maps in key order.
Node ToNode(const Value& value);

}  // namespace plivex::yaml
