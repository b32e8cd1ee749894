#pragma once

// The three write rules of the lock file's records, named as the lock's field
// tables are read: each entry says whether its key is always written, written
// when set (left out only when absent) or written when not empty. Internal to
// this directory.

#include <string_view>

#include "json/value.h"
#include "yaml/fields.h"

namespace plivex::lock {

template <auto Member>
auto Always(std::string_view key) {
  return yaml::Field<Member>(key).JsonMode(json::FieldMode::kAlways);
}

template <auto Member>
auto WhenSet(std::string_view key) {
  return yaml::Field<Member>(key).JsonMode(json::FieldMode::kWhenSet);
}

template <auto Member>
auto WhenNotEmpty(std::string_view key) {
  return yaml::Field<Member>(key).JsonMode(json::FieldMode::kWhenNotEmpty);
}

}  // namespace plivex::lock
