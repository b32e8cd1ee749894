#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "yaml/value.h"

// Property types beyond the built-in ones, brought by the type packs that a
// project enables in its configuration's `compoundTypes` list. A compound
// type is one property that becomes several columns; a simple type is a named
// alias of a built-in type with a fixed column shape; a pack also brings the
// value lists of the enums its compound types use.

namespace plivex::compound {

// A column shape, as a pack describes it. A zero length, precision or scale
// means "not given", as does a null default.
struct FieldSQL {
  std::string sql_type{};  // "VARCHAR", "INT", ... compared upper-cased
  std::int64_t length = 0;
  bool nullable = false;
  bool is_unsigned = false;
  std::int64_t precision = 0;
  std::int64_t scale = 0;
  yaml::Value default_value{};  // null: none

  friend bool operator==(const FieldSQL&, const FieldSQL&) = default;
};

// One column of a compound type. A field names either a column shape or an
// enum whose values the column takes (the enum wins when both are given).
struct ExpandedField {
  // PascalCase. Appended, snake-cased, to the property's column name, and the
  // key of the property's `fields` overrides for this column.
  std::string suffix{};
  std::optional<FieldSQL> sql{};
  std::string enum_ref{};  // empty for a plain column

  friend bool operator==(const ExpandedField&, const ExpandedField&) = default;
};

struct CompoundTypeDef {
  std::string name{};
  std::string description{};
  std::vector<ExpandedField> expand{};  // in column order

  friend bool operator==(const CompoundTypeDef&, const CompoundTypeDef&) = default;
};

struct SimpleTypeDef {
  std::string maps_to{};  // the built-in type it stands for
  std::optional<FieldSQL> sql{};

  friend bool operator==(const SimpleTypeDef&, const SimpleTypeDef&) = default;
};

// The custom types of one command run. The command fills it right after it
// loads the configuration and only reads it afterwards; concurrent const use
// is safe, a writer beside any reader is not. Pointers and references handed
// out stay valid until the next registration.
//
// Every map is keyed by name and iterates in byte order.
class Registry {
 public:
  using CompoundTypeMap = std::map<std::string, CompoundTypeDef, std::less<>>;
  using SimpleTypeMap = std::map<std::string, SimpleTypeDef, std::less<>>;
  using EnumMap = std::map<std::string, std::vector<std::string>, std::less<>>;

  // "japan", exactly, registers that pack (again, when it is there already);
  // every other name is ignored without a message.
  void RegisterBuiltIn(std::string_view pack);

  // Each stores under the name, replacing an entry of that name.
  void Register(CompoundTypeDef type);
  void RegisterSimpleType(std::string name, SimpleTypeDef type);
  void RegisterEnum(std::string name, std::vector<std::string> values);

  // Null when there is no such type.
  const CompoundTypeDef* Get(std::string_view name) const;
  const SimpleTypeDef* GetSimpleType(std::string_view name) const;
  // The enum's values in order; empty for an unknown name.
  const std::vector<std::string>& GetEnumValues(std::string_view name) const;

  // Whether a compound type of that name exists; simple types do not count.
  bool Has(std::string_view name) const;

  // Every compound and simple type name (enum names are not types): the
  // custom types that validation accepts.
  std::set<std::string> TypeNames() const;
  // The compound type names alone: the types that occupy several columns.
  std::set<std::string> CompoundTypeNames() const;

  const CompoundTypeMap& CompoundTypes() const { return types_; }
  const SimpleTypeMap& SimpleTypes() const { return simple_types_; }
  const EnumMap& Enums() const { return enums_; }

 private:
  CompoundTypeMap types_;
  SimpleTypeMap simple_types_;
  EnumMap enums_;
};

// A registry with no types and no enums.
inline Registry NewRegistry() { return Registry(); }

// The "japan" pack: the compound types JapaneseName, JapaneseAddress and
// JapaneseBankAccount, the simple types JapanesePhone and JapanesePostalCode,
// and the enums Prefecture and BankAccountType.
void RegisterJapanTypes(Registry& registry);

}  // namespace plivex::compound
