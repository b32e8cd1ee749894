/*
 * Keeps compound types, simple types and enums in three separate maps, filled by the Register
 * methods and read by the lookups. RegisterBuiltIn hands the registry itself to the pack function,
 * which calls back into those same methods, so pack entries and a caller's own entries replace
 * each other by one rule: the last one stored wins. Nothing stops one name from being in more than
 * one map.
 */
#include "compound/registry.h"

#include <utility>

namespace plivex::compound {

void Registry::RegisterBuiltIn(std::string_view pack) {
  if (pack == "japan") {
    RegisterJapanTypes(*this);
  }
}

void Registry::Register(CompoundTypeDef type) {
  // Copied rather than moved out, because the name is needed twice: as the map key and inside the
  // stored definition.
  std::string name = type.name;
  types_.insert_or_assign(std::move(name), std::move(type));
}

void Registry::RegisterSimpleType(std::string name, SimpleTypeDef type) {
  simple_types_.insert_or_assign(std::move(name), std::move(type));
}

void Registry::RegisterEnum(std::string name, std::vector<std::string> values) {
  enums_.insert_or_assign(std::move(name), std::move(values));
}

const CompoundTypeDef* Registry::Get(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : &it->second;
}

const SimpleTypeDef* Registry::GetSimpleType(std::string_view name) const {
  auto it = simple_types_.find(name);
  return it == simple_types_.end() ? nullptr : &it->second;
}

const std::vector<std::string>& Registry::GetEnumValues(std::string_view name) const {
  // Static, so the reference returned for an unknown name stays valid after the call.
  static const std::vector<std::string> kNone;
  auto it = enums_.find(name);
  return it == enums_.end() ? kNone : it->second;
}

bool Registry::Has(std::string_view name) const { return types_.contains(name); }

std::set<std::string> Registry::TypeNames() const {
  // A name held by both a compound and a simple type appears once, as the result is a set.
  std::set<std::string> names = CompoundTypeNames();
  for (const auto& [name, type] : simple_types_) {
    names.insert(name);
  }
  return names;
}

std::set<std::string> Registry::CompoundTypeNames() const {
  std::set<std::string> names;
  for (const auto& [name, type] : types_) {
    names.insert(name);
  }
  return names;
}

}  // namespace plivex::compound
