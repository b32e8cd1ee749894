/*
 * Turns JSON scalars into C++ values and words the problems met on the way. JsonReader::Read, a
 * template in the header, walks records and containers and calls ReadScalar at the leaves; a
 * mismatch goes to TypeError, which builds its message from the record name and key path Read
 * keeps current. Reading carries on after such a problem, so the outcome is known only once Finish
 * is called.
 */
#include "yaml/json_form.h"

#include <string>
#include <utility>

#include "base/format.h"
#include "base/slim_string.h"
#include "base/unicode.h"

namespace plivex::yaml {
namespace detail {

// The value is added only where its size can be the problem: 300 read into an unsigned char gives
// "number 300", while a number met by a bool is just "number".
std::string JsonWhat(const json::Value& value, bool with_number) {
  switch (value.type()) {
    case json::Value::Type::kNull: return "null";
    case json::Value::Type::kBool: return "bool";
    case json::Value::Type::kInt: return with_number ? "number " + FormatInt(value.as_int()) : "number";
    case json::Value::Type::kUint: return with_number ? "number " + FormatUint(value.as_uint()) : "number";
    case json::Value::Type::kDouble: return with_number ? "number " + FormatFloat(value.as_double()) : "number";
    case json::Value::Type::kString: return "string";
    case json::Value::Type::kArray: return "array";
    case json::Value::Type::kObject: return "object";
  }
  // With no default above, a compiler can warn when a new enumerator lacks a case.
  return "";
}

bool EqualFoldKey(std::string_view a, std::string_view b) { return EqualFold(a, b); }

}  // namespace detail

std::string_view JsonTypeName(JsonType type) {
  switch (type) {
    case JsonType::kAny: return "";
    case JsonType::kString: return "string";
    case JsonType::kInteger: return "integer";
    case JsonType::kNumber: return "number";
    case JsonType::kBoolean: return "boolean";
    case JsonType::kArray: return "array";
    case JsonType::kObject: return "object";
  }
  return "";
}

bool JsonTypeTakes(JsonType type, const json::Value& value) {
  switch (type) {
    case JsonType::kAny: return true;
    case JsonType::kString: return value.is_string();
    // An integer may be held signed or unsigned, so both kinds are asked for.
    case JsonType::kInteger: return value.is_int() || value.is_uint();
    case JsonType::kNumber: return value.is_number();
    case JsonType::kBoolean: return value.is_bool();
    case JsonType::kArray: return value.is_array();
    case JsonType::kObject: return value.is_object();
  }
  return true;
}

// The caller must hand the returned name back to LeaveRecord, which is how nested records restore
// the outer one. Only a view is kept, so the text must outlive the reading.
std::string_view JsonReader::EnterRecord(std::string_view name) { return std::exchange(record_, name); }

void JsonReader::TypeError(std::string what, std::string type_name) {
  if (first_) return;
  std::string message = "json: cannot unmarshal " + what;
  // Also true when DecodeMember runs a field on a fresh reader. MemberFault searches for this
  // exact wording, so change both together.
  if (record_.empty() && fields_.empty()) {
    message += " into Go value";
  } else {
    // The record's name without its package, then the path of keys.
    std::string_view record = record_;
    // The record is the innermost one but the keys run from the outermost, hence
    // SchemaOptions.options.timestamps. A name without a dot is used whole.
    if (std::size_t dot = record.rfind('.'); dot != std::string_view::npos) record.remove_prefix(dot + 1);
    message += " into Go struct field ";
    message += record;
    message += '.';
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (i > 0) message += '.';
      message += fields_[i];
    }
  }
  message += " of type " + type_name;
  first_ = Error(std::move(message), ErrorKind::kInvalid);
}

// The body is visible only here, so a scalar type missing from the instantiations below fails at
// link time.
template <typename T>
void JsonReader::ReadScalar(const json::Value& json, T& out) {
  if constexpr (detail::Text<T>) {
    if (json.is_string()) {
      out = json.as_string();
    } else {
      TypeError(detail::JsonWhat(json, false), TypeName<T>());
    }
  } else if constexpr (std::same_as<T, bool>) {
    if (json.is_bool()) {
      out = json.as_bool();
    } else {
      TypeError(detail::JsonWhat(json, false), TypeName<T>());
    }
  } else if constexpr (detail::Integer<T>) {
    // std::in_range compares across signedness without wrapping, so -1 is refused for an unsigned
    // target, which keeps its old value.
    if (json.is_int() && std::in_range<T>(json.as_int())) {
      out = static_cast<T>(json.as_int());
    } else if (json.is_uint() && std::in_range<T>(json.as_uint())) {
      out = static_cast<T>(json.as_uint());
    } else {
      TypeError(detail::JsonWhat(json, true), TypeName<T>());
    }
  } else {
    static_assert(std::floating_point<T>);
    if (json.is_number()) {
      out = static_cast<T>(*json.ToDouble());
    } else {
      TypeError(detail::JsonWhat(json, false), TypeName<T>());
    }
  }
}

// Every type Read hands to ReadScalar.
template void JsonReader::ReadScalar(const json::Value&, std::string&);
template void JsonReader::ReadScalar(const json::Value&, SlimString&);
template void JsonReader::ReadScalar(const json::Value&, bool&);
template void JsonReader::ReadScalar(const json::Value&, signed char&);
template void JsonReader::ReadScalar(const json::Value&, unsigned char&);
template void JsonReader::ReadScalar(const json::Value&, short&);
template void JsonReader::ReadScalar(const json::Value&, unsigned short&);
template void JsonReader::ReadScalar(const json::Value&, int&);
template void JsonReader::ReadScalar(const json::Value&, unsigned int&);
template void JsonReader::ReadScalar(const json::Value&, long&);
template void JsonReader::ReadScalar(const json::Value&, unsigned long&);
template void JsonReader::ReadScalar(const json::Value&, long long&);
template void JsonReader::ReadScalar(const json::Value&, unsigned long long&);
template void JsonReader::ReadScalar(const json::Value&, float&);
template void JsonReader::ReadScalar(const json::Value&, double&);
template void JsonReader::ReadScalar(const json::Value&, long double&);

Status JsonReader::Finish() {
  // A hook's error outranks a type problem, even one met earlier.
  if (fatal_) return Fail(*fatal_);
  if (first_) return Fail(*first_);
  return {};
}

}  // namespace plivex::yaml
