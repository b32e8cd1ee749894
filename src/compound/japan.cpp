// The "japan" type pack. Its suffixes and column shapes fix the column names
// and types of every project that enables it, and the lock records the
// suffixes, so any change here changes generated migrations.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compound/registry.h"

namespace plivex::compound {
namespace {

// One column of a pack type: a VARCHAR shape, or (with `enum_ref` set) an
// enum column without a shape.
struct FieldRow {
  // The suffix is copied as written into ExpandedField::suffix, so its PascalCase spelling has to
  // be right here.
  std::string_view suffix;
  // Characters of the VARCHAR. Enum rows hold 0, which MakeType never reads.
  std::int64_t length;
  // Reaches the column only through Varchar, so on an enum row this value has no effect.
  bool nullable;
  std::string_view enum_ref;
};

// The span only views its rows, so it must point at an array that lives as long as the table, as
// the namespace-level arrays below do.
struct TypeRow {
  std::string_view name;
  std::string_view description;
  std::span<const FieldRow> fields;
};

// Row order is column order, because MakeType appends the fields as it walks the array.
constexpr std::array<FieldRow, 4> kJapaneseName = {{
    {"Lastname", 50, false, ""},
    {"Firstname", 50, false, ""},
    {"KanaLastname", 100, true, ""},
    {"KanaFirstname", 100, true, ""},
}};

// In the Prefecture row the first string names the column and the last one names the enum; they
// are equal only by choice of name.
constexpr std::array<FieldRow, 5> kJapaneseAddress = {{
    {"PostalCode", 8, false, ""},
    {"Prefecture", 0, false, "Prefecture"},
    {"Address1", 255, false, ""},
    {"Address2", 255, false, ""},
    {"Address3", 255, true, ""},
}};

constexpr std::array<FieldRow, 7> kJapaneseBankAccount = {{
    {"BankCode", 4, true, ""},
    {"BankName", 100, true, ""},
    {"BranchCode", 3, true, ""},
    {"BranchName", 100, true, ""},
    {"AccountType", 0, false, "BankAccountType"},
    {"AccountNumber", 7, true, ""},
    {"AccountHolder", 100, true, ""},
}};

constexpr std::array<TypeRow, 3> kCompoundTypes = {{
    {"JapaneseName", "Japanese name with kanji and kana readings", kJapaneseName},
    {"JapaneseAddress", "Japanese postal address", kJapaneseAddress},
    {"JapaneseBankAccount", "Japanese bank account information", kJapaneseBankAccount},
}};

// There is no nullable flag here: RegisterJapanTypes gives each simple type a non-nullable shape.
struct SimpleRow {
  std::string_view name;
  std::string_view maps_to;
  std::int64_t length;
};

constexpr std::array<SimpleRow, 2> kSimpleTypes = {{
    {"JapanesePhone", "String", 15},
    {"JapanesePostalCode", "String", 8},
}};

// The size is spelled out, so a 48th name does not compile, while removing one without lowering
// the 47 would leave an empty last entry that gets registered as a value.
constexpr std::array<std::string_view, 47> kPrefectures = {
    "hokkaido",  "aomori",   "iwate",    "miyagi",    "akita",     "yamagata",  "fukushima",
    "ibaraki",   "tochigi",  "gunma",    "saitama",   "chiba",     "tokyo",     "kanagawa",
    "niigata",   "toyama",   "ishikawa", "fukui",     "yamanashi", "nagano",    "gifu",
    "shizuoka",  "aichi",    "mie",      "shiga",     "kyoto",     "osaka",     "hyogo",
    "nara",      "wakayama", "tottori",  "shimane",   "okayama",   "hiroshima", "yamaguchi",
    "tokushima", "kagawa",   "ehime",    "kochi",     "fukuoka",   "saga",      "nagasaki",
    "kumamoto",  "oita",     "miyazaki", "kagoshima", "okinawa",
};

// The values are text and skip "3", so a value cannot be derived from its position in the list.
constexpr std::array<std::string_view, 3> kBankAccountTypes = {"1", "2", "4"};

// Fields not set here keep the FieldSQL defaults, which mean "not given" for precision, scale and
// default value.
FieldSQL Varchar(std::int64_t length, bool nullable) {
  FieldSQL sql;
  sql.sql_type = "VARCHAR";
  sql.length = length;
  sql.nullable = nullable;
  return sql;
}

CompoundTypeDef MakeType(const TypeRow& row) {
  CompoundTypeDef type{.name = std::string(row.name), .description = std::string(row.description)};
  for (const FieldRow& f : row.fields) {
    ExpandedField field{.suffix = std::string(f.suffix), .enum_ref = std::string(f.enum_ref)};
    // An enum row leaves `sql` unset, so its length of 0 never turns into a VARCHAR(0).
    // {"BankCode", 4, true, ""} has no enum and becomes a nullable VARCHAR(4).
    if (f.enum_ref.empty()) {
      field.sql = Varchar(f.length, f.nullable);
    }
    type.expand.push_back(std::move(field));
  }
  return type;
}

// Makes owning copies, since the registry stores std::string values and not views.
std::vector<std::string> ToStrings(std::span<const std::string_view> values) {
  return {values.begin(), values.end()};
}

}  // namespace

void RegisterJapanTypes(Registry& registry) {
  for (const TypeRow& row : kCompoundTypes) {
    registry.Register(MakeType(row));
  }
  for (const SimpleRow& row : kSimpleTypes) {
    registry.RegisterSimpleType(
        std::string(row.name),
        SimpleTypeDef{.maps_to = std::string(row.maps_to), .sql = Varchar(row.length, false)});
  }
  // Both enum names must equal the enum_ref strings in the rows above; nothing here checks that,
  // and GetEnumValues would return an empty list for a mismatch.
  registry.RegisterEnum("Prefecture", ToStrings(kPrefectures));
  registry.RegisterEnum("BankAccountType", ToStrings(kBankAccountTypes));
}

}  // namespace plivex::compound
