/*
 * Turns the loosely typed values of a recorded change into records, name lists, texts and flags.
 * Records and name lists are looked for in their typed form first and then as JSON, while texts
 * and details are read from JSON alone. A value that fits neither way ends in an empty result, not
 * an error.
 */
#include "lock/change_detail.h"

#include <variant>

#include "json/value.h"
#include "yaml/json_form.h"

namespace plivex::lock {
namespace {

template <typename T>
std::optional<T> RecordOf(const ChangeValue& value) {
  if (const auto* record = std::get_if<T>(&value)) return *record;
  const auto* json = std::get_if<json::Value>(&value);
  if (json == nullptr || !json->is_object()) return std::nullopt;
  T record;
  // A record that fails to decode is dropped whole, so no half-filled one reaches the caller.
  if (!yaml::DecodeJson(*json, record)) return std::nullopt;
  return record;
}

}  // namespace

std::optional<PropertySnapshot> PropertyOf(const ChangeValue& value) { return RecordOf<PropertySnapshot>(value); }

std::optional<IndexSnapshot> IndexOf(const ChangeValue& value) { return RecordOf<IndexSnapshot>(value); }

std::vector<std::string> NamesOf(const ChangeValue& value) {
  if (const auto* names = std::get_if<std::vector<std::string>>(&value)) return *names;
  std::vector<std::string> names;
  const auto* json = std::get_if<json::Value>(&value);
  if (json == nullptr || !json->is_array()) return names;
  for (const json::Value& item : json->as_array()) {
    if (item.is_string()) names.push_back(item.as_string());
  }
  return names;
}

std::string TextOf(const ChangeValue& value) {
  if (const auto* json = std::get_if<json::Value>(&value); json != nullptr && json->is_string()) {
    return json->as_string();
  }
  return "";
}

std::string RenamedFrom(const SchemaChange& change) {
  auto it = change.details.find("from");
  if (it == change.details.end() || !it->second.is_string()) return "";
  return it->second.as_string();
}

bool DetailIsTrue(const SchemaChange& change, std::string_view attribute, std::string_view side) {
  auto it = change.details.find(std::string(attribute));
  if (it == change.details.end()) return false;
  // Find gives null both for a missing side and for a detail that is no object, so either case
  // reads as false.
  const json::Value* value = it->second.Find(side);
  return value != nullptr && value->is_bool() && value->as_bool();
}

}  // namespace plivex::lock
