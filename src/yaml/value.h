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
// Sixteen bytes: a scalar is held in place, a text, list or map on the heap.
// Records hold one of these for every attribute that may take any value,
// and most such attributes are absent or a flag or number.
// Copies are deep; a moved-from Value is null. Not thread-safe for writers;
// concurrent const use is safe.
class Value {
 public:
  enum class Type : std::uint8_t { kNull, kBool, kInt, kUint, kDouble, kString, kList, kMap, kGeneralMap };

  using List = std::vector<Value>;
  // Entries sorted by key bytes, each key once.
  using Map = std::vector<std::pair<std::string, Value>>;
  // Entries in the order first set, each key once.
  using GeneralMap = std::vector<std::pair<Value, Value>>;

  Value() noexcept {}
  Value(std::nullptr_t) noexcept {}
  Value(bool value) noexcept : type_(Type::kBool) { data_.bool_ = value; }
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T value) noexcept {
    if constexpr (std::is_signed_v<T>) {
      type_ = Type::kInt;
      data_.int_ = static_cast<std::int64_t>(value);
    } else if (std::in_range<std::int64_t>(value)) {
      type_ = Type::kInt;
      data_.int_ = static_cast<std::int64_t>(value);
    } else {
      type_ = Type::kUint;
      data_.uint_ = static_cast<std::uint64_t>(value);
    }
  }
  Value(double value) noexcept : type_(Type::kDouble) { data_.double_ = value; }
  Value(std::string value) : type_(Type::kString) { data_.string_ = new std::string(std::move(value)); }
  Value(std::string_view value) : type_(Type::kString) { data_.string_ = new std::string(value); }
  Value(const char* value) : type_(Type::kString) { data_.string_ = new std::string(value); }
  template <typename T>
  Value(const T*) = delete;
  Value(List value) : type_(Type::kList) { data_.list_ = new List(std::move(value)); }

  Value(const Value& other);
  Value(Value&& other) noexcept : type_(other.type_), data_(other.data_) { other.type_ = Type::kNull; }
  Value& operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      Release();
      type_ = other.type_;
      data_ = other.data_;
      other.type_ = Type::kNull;
    }
    return *this;
  }
  ~Value() { Release(); }

  static Value MakeMap() {
    Value value;
    value.type_ = Type::kMap;
    value.data_.map_ = new Map();
    return value;
  }
  static Value MakeGeneralMap() {
    Value value;
    value.type_ = Type::kGeneralMap;
    value.data_.general_map_ = new GeneralMap();
    return value;
  }

  Type type() const { return type_; }
  bool is_null() const { return type() == Type::kNull; }
  bool is_bool() const { return type() == Type::kBool; }
  bool is_int() const { return type() == Type::kInt; }
  bool is_uint() const { return type() == Type::kUint; }
  bool is_double() const { return type() == Type::kDouble; }
  bool is_string() const { return type() == Type::kString; }
  bool is_list() const { return type() == Type::kList; }
  bool is_map() const { return type() == Type::kMap; }
  bool is_general_map() const { return type() == Type::kGeneralMap; }

  // REQUIRES: the value has the type asked for (else std::bad_variant_access
  // is thrown).
  bool as_bool() const { return Checked(Type::kBool).data_.bool_; }
  std::int64_t as_int() const { return Checked(Type::kInt).data_.int_; }
  std::uint64_t as_uint() const { return Checked(Type::kUint).data_.uint_; }
  double as_double() const { return Checked(Type::kDouble).data_.double_; }
  const std::string& as_string() const { return *Checked(Type::kString).data_.string_; }
  const List& as_list() const { return *Checked(Type::kList).data_.list_; }
  List& as_list() { return *Checked(Type::kList).data_.list_; }
  const Map& as_map() const { return *Checked(Type::kMap).data_.map_; }
  const GeneralMap& as_general_map() const { return *Checked(Type::kGeneralMap).data_.general_map_; }

  // Text-keyed maps: the entry's value or nullptr (also when this is not such
  // a map); Set keeps the keys sorted and replaces an existing entry. The
  // pointer lives until the map is next changed.
  const Value* Find(std::string_view key) const;
  // REQUIRES: is_map().
  void Set(std::string key, Value value);
  // General maps. REQUIRES: is_general_map().
  void SetGeneral(Value key, Value value);

  // Same type and equal contents; a NaN equals nothing.
  friend bool operator==(const Value& a, const Value& b);

 private:
  const Value& Checked(Type type) const {
    if (type_ != type) throw std::bad_variant_access();
    return *this;
  }
  void Release() noexcept;

  // The live member follows type_. All members are trivial, so a move copies
  // the union whole and empties the source.
  union Payload {
    std::uint64_t none_ = 0;
    bool bool_;
    std::int64_t int_;
    std::uint64_t uint_;
    double double_;
    std::string* string_;
    List* list_;
    Map* map_;
    GeneralMap* general_map_;
  };

  Type type_ = Type::kNull;
  Payload data_;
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
