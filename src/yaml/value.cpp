/*
 * Implements the owning parts of a value of no fixed shape, and turns such values into text, JSON
 * and YAML nodes. Copying, releasing and comparing switch on the type tag, which decides the live
 * union member, and nested values follow by recursion through their containers. Set keeps
 * text-keyed maps sorted, so Find can use a binary search and the converters can walk the entries
 * as they stand. General maps keep the order in which keys were first set, so Format and ToNode go
 * through SortedEntries. ToJson is the one conversion here that can fail.
 */
#include "yaml/value.h"

#include <algorithm>

#include "base/format.h"

namespace plivex::yaml {
namespace {

// The order of general-map keys in the text and YAML forms: null, flags,
// numbers by value, texts by bytes, then anything else by its text form.
int Rank(const Value& v) {
  // The three number types share a rank, so an int 2 and a double 2.5 are ordered by value, not by
  // type.
  switch (v.type()) {
    case Value::Type::kNull: return 0;
    case Value::Type::kBool: return 1;
    case Value::Type::kInt:
    case Value::Type::kUint:
    case Value::Type::kDouble: return 2;
    case Value::Type::kString: return 3;
    default: return 4;
  }
}

// Expects a key of rank 2; as_double throws for a type that is not a number. An int 1 and a double
// 1.0 give the same result, so they tie in the sort although operator== tells them apart.
double AsNumber(const Value& v) {
  switch (v.type()) {
    case Value::Type::kInt: return static_cast<double>(v.as_int());
    case Value::Type::kUint: return static_cast<double>(v.as_uint());
    default: return v.as_double();
  }
}

// Ranks decide first, so the typed accessors below run only when both keys have a matching type.
// Format may sort a nested general map through this function again; the recursion ends with the
// nesting.
bool KeyLess(const Value& a, const Value& b) {
  const int ra = Rank(a);
  const int rb = Rank(b);
  if (ra != rb) return ra < rb;
  switch (ra) {
    case 0: return false;
    case 1: return !a.as_bool() && b.as_bool();
    case 2: return AsNumber(a) < AsNumber(b);
    case 3: return a.as_string() < b.as_string();
    default: return Format(a) < Format(b);
  }
}

// Returns pointers into the map, which spares deep copies of the entries; they hold only while the
// map is unchanged.
std::vector<const std::pair<Value, Value>*> SortedEntries(const Value::GeneralMap& map) {
  std::vector<const std::pair<Value, Value>*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  // A stable sort leaves tied keys, such as 1 and 1.0, in the order first set.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return KeyLess(a->first, b->first); });
  return entries;
}

}  // namespace

// The payload is copied bit for bit first, which is enough for scalars. For a heap type the
// borrowed pointer must then be replaced by a fresh copy, or two values would delete the same
// object.
Value::Value(const Value& other) : type_(other.type_), data_(other.data_) {
  switch (type_) {
    case Type::kString: data_.string_ = new std::string(*other.data_.string_); break;
    case Type::kList: data_.list_ = new List(*other.data_.list_); break;
    case Type::kMap: data_.map_ = new Map(*other.data_.map_); break;
    case Type::kGeneralMap: data_.general_map_ = new GeneralMap(*other.data_.general_map_); break;
    default: break;
  }
}

// Setting the type to null makes a second call harmless; the payload keeps its old bits, which
// nothing reads under that type.
void Value::Release() noexcept {
  switch (type_) {
    case Type::kString: delete data_.string_; break;
    case Type::kList: delete data_.list_; break;
    case Type::kMap: delete data_.map_; break;
    case Type::kGeneralMap: delete data_.general_map_; break;
    default: break;
  }
  type_ = Type::kNull;
}

// Text-keyed maps are sorted, so the order of Set calls does not matter. General maps compare
// entry by entry in the order first set, so {1: a, 2: b} differs from {2: b, 1: a}.
bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Value::Type::kNull: return true;
    case Value::Type::kBool: return a.data_.bool_ == b.data_.bool_;
    case Value::Type::kInt: return a.data_.int_ == b.data_.int_;
    case Value::Type::kUint: return a.data_.uint_ == b.data_.uint_;
    case Value::Type::kDouble: return a.data_.double_ == b.data_.double_;
    case Value::Type::kString: return *a.data_.string_ == *b.data_.string_;
    case Value::Type::kList: return *a.data_.list_ == *b.data_.list_;
    case Value::Type::kMap: return *a.data_.map_ == *b.data_.map_;
    case Value::Type::kGeneralMap: return *a.data_.general_map_ == *b.data_.general_map_;
  }
  return false;
}

const Value* Value::Find(std::string_view key) const {
  if (type_ != Type::kMap) return nullptr;
  const Map* map = data_.map_;
  auto it = std::lower_bound(map->begin(), map->end(), key,
                             [](const auto& entry, std::string_view k) { return entry.first < k; });
  // The search stops at the first key not less than the one wanted: with keys a and c, looking for
  // b lands on c, hence the second test.
  if (it == map->end() || it->first != key) return nullptr;
  return &it->second;
}

void Value::Set(std::string key, Value value) {
  // Throws before any change if this is not a text-keyed map. Checked returns a const reference,
  // but the map behind its pointer stays writable.
  Map& map = *Checked(Type::kMap).data_.map_;
  auto it = std::lower_bound(map.begin(), map.end(), key,
                             [](const auto& entry, const std::string& k) { return entry.first < k; });
  if (it != map.end() && it->first == key) {
    it->second = std::move(value);
  } else {
    // Inserting at the found position keeps the order Find relies on: b goes between a and c.
    map.emplace(it, std::move(key), std::move(value));
  }
}

// Scans all entries, since they are not sorted. Keys match by operator==, so 1 and 1.0 are two
// entries, and a replaced entry keeps its place.
void Value::SetGeneral(Value key, Value value) {
  GeneralMap& map = *Checked(Type::kGeneralMap).data_.general_map_;
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  map.emplace_back(std::move(key), std::move(value));
}

// Without a default case, compilers that check enum switches can point here when Type gains a
// member.
std::string TypeName(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull: return "<nil>";
    case Value::Type::kBool: return "bool";
    case Value::Type::kInt: return "int";
    case Value::Type::kUint: return "uint64";
    case Value::Type::kDouble: return "float64";
    case Value::Type::kString: return "string";
    case Value::Type::kList: return "[]interface {}";
    case Value::Type::kMap: return "map[string]interface {}";
    case Value::Type::kGeneralMap: return "map[interface {}]interface {}";
  }
  return "";
}

// Texts come out without quotes, so the lists ["a 1"] and ["a", 1] both read [a 1]; the result
// cannot be parsed back.
std::string Format(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull: return "<nil>";
    case Value::Type::kBool: return value.as_bool() ? "true" : "false";
    case Value::Type::kInt: return FormatInt(value.as_int());
    case Value::Type::kUint: return FormatUint(value.as_uint());
    case Value::Type::kDouble: return FormatFloat(value.as_double());
    case Value::Type::kString: return value.as_string();
    case Value::Type::kList: {
      std::vector<std::string> items;
      for (const Value& item : value.as_list()) items.push_back(Format(item));
      return FormatList(items);
    }
    case Value::Type::kMap: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [key, item] : value.as_map()) {
        if (!first) out += ' ';
        first = false;
        out += key + ":" + Format(item);
      }
      return out + "]";
    }
    case Value::Type::kGeneralMap: {
      std::string out = "map[";
      bool first = true;
      for (const auto* entry : SortedEntries(value.as_general_map())) {
        if (!first) out += ' ';
        first = false;
        out += Format(entry->first) + ":" + Format(entry->second);
      }
      return out + "]";
    }
  }
  return "";
}

Result<json::Value> ToJson(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull: return json::Value();
    case Value::Type::kBool: return json::Value(value.as_bool());
    case Value::Type::kInt: return json::Value(value.as_int());
    case Value::Type::kUint: return json::Value(value.as_uint());
    case Value::Type::kDouble: return json::Value(value.as_double());
    case Value::Type::kString: return json::Value(value.as_string());
    case Value::Type::kList: {
      json::Array array;
      array.reserve(value.as_list().size());
      for (const Value& item : value.as_list()) {
        auto converted = ToJson(item);
        // The innermost error is handed up unchanged, so its message is the same at any depth.
        if (!converted) return converted;
        array.push_back(std::move(*converted));
      }
      return json::Value(std::move(array));
    }
    case Value::Type::kMap: {
      json::Object object = json::Object::Map();
      for (const auto& [key, item] : value.as_map()) {
        auto converted = ToJson(item);
        if (!converted) return converted;
        object.Set(key, std::move(*converted));
      }
      return json::Value(std::move(object));
    }
    // Fails even when the map is empty: the type decides, not the keys.
    case Value::Type::kGeneralMap:
      break;
  }
  return Fail("json: unsupported type: map[interface {}]interface {}", ErrorKind::kInvalid);
}

Value FromJson(const json::Value& value) {
  switch (value.type()) {
    case json::Value::Type::kNull: return Value();
    case json::Value::Type::kBool: return Value(value.as_bool());
    case json::Value::Type::kInt:
    case json::Value::Type::kUint:
    // Large integers are rounded here: 18446744073709551615 becomes 1.8446744073709552e+19.
    case json::Value::Type::kDouble: return Value(*value.ToDouble());
    case json::Value::Type::kString: return Value(value.as_string());
    case json::Value::Type::kArray: {
      Value::List list;
      list.reserve(value.as_array().size());
      for (const json::Value& item : value.as_array()) list.push_back(FromJson(item));
      return Value(std::move(list));
    }
    case json::Value::Type::kObject: {
      Value map = Value::MakeMap();
      // Set sorts the members by key, whatever their order in the JSON object.
      for (const json::Member& member : value.as_object()) map.Set(member.key, FromJson(member.value));
      return map;
    }
  }
  return Value();
}

Node ToNode(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull: return Node::Null();
    case Value::Type::kBool: return Node::Bool(value.as_bool());
    case Value::Type::kInt: return Node::Int(value.as_int());
    case Value::Type::kUint: return Node::Uint(value.as_uint());
    case Value::Type::kDouble: return Node::Float(value.as_double());
    case Value::Type::kString: return Node::String(value.as_string());
    case Value::Type::kList: {
      Node node = Node::Sequence();
      for (const Value& item : value.as_list()) node.Append(ToNode(item));
      return node;
    }
    case Value::Type::kMap: {
      Node node = Node::Mapping();
      for (const auto& [key, item] : value.as_map()) node.Add(key, ToNode(item));
      return node;
    }
    case Value::Type::kGeneralMap: {
      Node node = Node::Mapping();
      for (const auto* entry : SortedEntries(value.as_general_map())) {
        // Keys become nodes of their own type, so a number key 2 is written as 2 and not as a
        // text.
        node.Add(ToNode(entry->first), ToNode(entry->second));
      }
      return node;
    }
  }
  return Node::Null();
}

}  // namespace plivex::yaml
