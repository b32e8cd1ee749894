#include "generator/laravel/blueprint.h"

#include <algorithm>
#include <array>
#include <utility>

namespace plivex::generator::laravel {
namespace {

using Row = std::pair<std::string_view, std::string_view>;

constexpr std::array<Row, 20> kTypeMethods = {{
    {"String", "string"}, {"TinyInt", "tinyInteger"},   {"Int", "integer"},       {"BigInt", "bigInteger"},
    {"Uuid", "uuid"},     {"Float", "double"},          {"Decimal", "decimal"},   {"Boolean", "boolean"},
    {"Text", "text"},     {"MediumText", "mediumText"}, {"LongText", "longText"}, {"Date", "date"},
    {"Time", "time"},     {"Timestamp", "timestamp"},   {"DateTime", "dateTime"}, {"Json", "json"},
    {"Email", "string"},  {"Password", "string"},       {"Enum", "enum"},         {"EnumRef", "string"},
}};

constexpr std::array<Row, 5> kPkMethods = {{
    {"Int", "increments"},
    {"BigInt", "id"},
    {"Uuid", "uuid"},
    {"Ulid", "ulid"},
    {"String", "string"},
}};

constexpr std::array<Row, 5> kFkMethods = {{
    {"Int", "unsignedInteger"},
    {"BigInt", "unsignedBigInteger"},
    {"Uuid", "uuid"},
    {"Ulid", "ulid"},
    {"String", "string"},
}};

template <std::size_t N>
std::string_view Lookup(const std::array<Row, N>& table, std::string_view key) {
  auto it = std::find_if(table.begin(), table.end(), [&](const Row& row) { return row.first == key; });
  return it == table.end() ? std::string_view() : it->second;
}

}  // namespace

bool ColumnMethod::HasModifier(std::string_view modifier) const {
  return std::any_of(modifiers.begin(), modifiers.end(), [&](const ColumnModifier& m) { return m.method == modifier; });
}

const ColumnMethod* TableBlueprint::FindColumn(std::string_view name) const {
  auto it = std::find_if(columns.begin(), columns.end(), [&](const ColumnMethod& c) { return c.name == name; });
  return it == columns.end() ? nullptr : &*it;
}

std::string_view TypeMethod(std::string_view property_type) { return Lookup(kTypeMethods, property_type); }
std::string_view PkMethod(std::string_view id_type) { return Lookup(kPkMethods, id_type); }
std::string_view FkMethod(std::string_view id_type) { return Lookup(kFkMethods, id_type); }

std::string FkMethodOrDefault(std::string_view id_type) {
  std::string_view method = FkMethod(id_type);
  return std::string(method.empty() ? "unsignedBigInteger" : method);
}

}  // namespace plivex::generator::laravel
