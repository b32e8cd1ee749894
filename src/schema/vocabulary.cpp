/*
 * Turns the words of schemas and configuration into enum values and back, by exact, case-sensitive
 * comparison. The property type, relation and id type readers share one template that fills a
 * look-up table from the matching name function; the other readers compare the text directly or
 * try each name in turn. An unknown word gives a fallback value or an empty optional, not an
 * error. The name functions return views of string literals, which stay valid for the whole run.
 * The only state is those tables, built on first use and then only read.
 */
#include "schema/vocabulary.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace plivex::schema {
namespace {

// The value whose name is `text`, found through the one name function, so
// that a word and its value are written once; `kOther` when none has it.
// The names are placed once in a small table by a hash of their length and
// three of their letters: a type or relation is asked for many times per
// property in a run (a scan of every name cost a few percent of it, and a
// search of the sorted names still a percent or two), and a look-up is
// then one comparison.
template <typename Enum, std::string_view (*Name)(Enum)>
Enum ValueNamed(std::string_view text) {
  // The mask in the slot formula works as a remainder only for a power of two. A look-up of an
  // unknown word ends only at a free slot, so the table must never fill; the property types, the
  // longest list, take 25 of the 256.
  constexpr std::size_t kSlots = 256;  // a power of two, well above the number of names
  const auto slot = [](std::string_view name) {
    // An empty text has no letters to read, and size() - 1 would wrap round. The name comparison
    // still decides the result.
    if (name.empty()) return std::size_t{0};
    const auto letter = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<unsigned char>(name[at])); };
    // For "Int" the sum is 3 * 31 + 73 * 7 + 110 * 3 + 116 = 1050, and 1050 & 255 gives slot 26.
    return (name.size() * 31 + letter(0) * 7 + letter(name.size() / 2) * 3 + letter(name.size() - 1)) & (kSlots - 1);
  };
  struct Entry {
    std::string_view name;
    Enum value = Enum::kOther;
    bool used = false;
  };
  // Each pair of enum and name function has its own table. The language runs this initializer
  // once, on the first call, and makes other threads wait for it.
  static const std::vector<Entry> table = [&] {
    std::vector<Entry> entries(kSlots);
    // Counts from 0 up to, but not including, kOther, so the enumerators must be contiguous with
    // kOther last: a value placed after it would never be found by name.
    for (auto value = std::uint8_t{0}; value < static_cast<std::uint8_t>(Enum::kOther); ++value) {
      const std::string_view name = Name(static_cast<Enum>(value));
      // When two names hash to one slot, the later one moves on to the next free slot, wrapping
      // from 255 to 0.
      std::size_t at = slot(name);
      while (entries[at].used) at = (at + 1) & (kSlots - 1);
      entries[at] = Entry{.name = name, .value = static_cast<Enum>(value), .used = true};
    }
    return entries;
  }();
  // Follows the same steps as the insertion. Nothing is removed from the table, so reaching a free
  // slot proves that the word is not in it.
  for (std::size_t at = slot(text); table[at].used; at = (at + 1) & (kSlots - 1)) {
    if (table[at].name == text) return table[at].value;
  }
  return Enum::kOther;
}

}  // namespace

bool IsPostgresDriver(std::string_view driver) {
  return driver == "pgsql" || driver == "postgres" || driver == "postgresql";
}

// "mariadb" has no branch here and gives kOther, as do an empty text and other letter case.
Engine EngineOfDriver(std::string_view driver) {
  if (IsPostgresDriver(driver)) return Engine::kPostgreSQL;
  if (driver == "sqlite") return Engine::kSQLite;
  if (driver == "mysql") return Engine::kMySQL;
  return Engine::kOther;
}

// Callers must test for 0 before comparing lengths: it does not mean that every name is too long.
std::size_t MaxIdentifierLength(Engine engine) {
  switch (engine) {
    case Engine::kMySQL:
    case Engine::kMariaDB:
      return 64;
    case Engine::kPostgreSQL:
      return 63;
    case Engine::kSQLite:
    case Engine::kOther:
      break;
  }
  return 0;
}

std::string NormalizeDriver(std::string_view driver) {
  if (IsPostgresDriver(driver)) return "pgsql";
  return std::string(driver);
}

std::string ExportedDriver(std::string_view driver) {
  // Must come before NormalizeDriver, which would turn this spelling into "pgsql", as it does
  // "postgres".
  if (driver == "postgresql") return std::string(driver);
  return NormalizeDriver(driver);
}

std::string_view SqlDialectName(Engine engine) {
  switch (engine) {
    case Engine::kPostgreSQL:
      return "postgresql";
    case Engine::kSQLite:
      return "sqlite";
    case Engine::kMySQL:
    case Engine::kMariaDB:
    // An unknown driver such as "sqlite3" thus gets the MySQL dialect.
    case Engine::kOther:
      break;
  }
  return "mysql";
}

IndexType IndexTypeOf(std::string_view type) {
  // No type and an unknown type stay apart: "" is kDefault, while "BTREE" is kOther.
  if (type.empty()) return IndexType::kDefault;
  if (type == "btree") return IndexType::kBtree;
  if (type == "hash") return IndexType::kHash;
  if (type == "fulltext") return IndexType::kFulltext;
  if (type == "spatial") return IndexType::kSpatial;
  if (type == "gin") return IndexType::kGin;
  if (type == "gist") return IndexType::kGist;
  return IndexType::kOther;
}

SchemaKind SchemaKindOf(std::string_view kind) {
  if (kind.empty() || kind == "object") return SchemaKind::kObject;
  if (kind == "enum") return SchemaKind::kEnum;
  if (kind == "partial" || kind == "extend") return SchemaKind::kPartial;
  if (kind == "pivot") return SchemaKind::kPivot;
  return SchemaKind::kOther;
}

// A misspelt strategy is not reported here: "Native" gives kString, just as an empty text does.
EnumStrategy EnumStrategyOf(std::string_view text) {
  if (text == "native") return EnumStrategy::kNative;
  if (text == "conditional") return EnumStrategy::kConditional;
  return EnumStrategy::kString;
}

std::string_view EnumStrategyName(EnumStrategy strategy) {
  switch (strategy) {
    case EnumStrategy::kNative:
      return "native";
    case EnumStrategy::kConditional:
      return "conditional";
    case EnumStrategy::kString:
      break;
  }
  return "string";
}

std::string_view MigrationKindName(MigrationKind kind) {
  switch (kind) {
    case MigrationKind::kAlter:
      return "alter";
    case MigrationKind::kDrop:
      return "drop";
    case MigrationKind::kCreate:
      break;
  }
  return "create";
}

// These names are also the spellings PropertyTypeOf accepts, so changing one changes what input is
// understood. Each must be non-empty and unique; if two values shared a name, only the lower one
// would be found.
std::string_view PropertyTypeName(PropertyType type) {
  switch (type) {
    case PropertyType::kString:
      return "String";
    case PropertyType::kTinyInt:
      return "TinyInt";
    case PropertyType::kInt:
      return "Int";
    case PropertyType::kBigInt:
      return "BigInt";
    case PropertyType::kFloat:
      return "Float";
    case PropertyType::kDecimal:
      return "Decimal";
    case PropertyType::kBoolean:
      return "Boolean";
    case PropertyType::kText:
      return "Text";
    case PropertyType::kMediumText:
      return "MediumText";
    case PropertyType::kLongText:
      return "LongText";
    case PropertyType::kDate:
      return "Date";
    case PropertyType::kTime:
      return "Time";
    case PropertyType::kTimestamp:
      return "Timestamp";
    case PropertyType::kDateTime:
      return "DateTime";
    case PropertyType::kJson:
      return "Json";
    case PropertyType::kBinary:
      return "Binary";
    case PropertyType::kEmail:
      return "Email";
    case PropertyType::kPassword:
      return "Password";
    case PropertyType::kFile:
      return "File";
    case PropertyType::kPoint:
      return "Point";
    case PropertyType::kCoordinates:
      return "Coordinates";
    case PropertyType::kEnum:
      return "Enum";
    case PropertyType::kEnumRef:
      return "EnumRef";
    case PropertyType::kAssociation:
      return "Association";
    case PropertyType::kUuid:
      return "Uuid";
    case PropertyType::kOther:
      break;
  }
  return "";
}

PropertyType PropertyTypeOf(std::string_view type) { return ValueNamed<PropertyType, &PropertyTypeName>(type); }

std::string_view RelationName(Relation relation) {
  switch (relation) {
    case Relation::kOneToOne:
      return "OneToOne";
    case Relation::kOneToMany:
      return "OneToMany";
    case Relation::kManyToOne:
      return "ManyToOne";
    case Relation::kManyToMany:
      return "ManyToMany";
    case Relation::kMorphTo:
      return "MorphTo";
    case Relation::kMorphOne:
      return "MorphOne";
    case Relation::kMorphMany:
      return "MorphMany";
    case Relation::kMorphToMany:
      return "MorphToMany";
    case Relation::kMorphedByMany:
      return "MorphedByMany";
    case Relation::kOther:
      break;
  }
  return "";
}

Relation RelationOf(std::string_view relation) { return ValueNamed<Relation, &RelationName>(relation); }

std::string_view IdTypeName(IdType id_type) {
  switch (id_type) {
    case IdType::kBigInt:
      return "BigInt";
    case IdType::kInt:
      return "Int";
    case IdType::kUuid:
      return "Uuid";
    case IdType::kUlid:
      return "Ulid";
    case IdType::kString:
      return "String";
    case IdType::kOther:
      break;
  }
  return "";
}

IdType IdTypeOf(std::string_view id_type) {
  // Tested before the look-up, which would give kOther for an empty text.
  if (id_type.empty()) return IdType::kBigInt;
  return ValueNamed<IdType, &IdTypeName>(id_type);
}

bool IsTextId(IdType id_type) {
  switch (id_type) {
    case IdType::kUuid:
    case IdType::kUlid:
    case IdType::kString:
      return true;
    case IdType::kBigInt:
    case IdType::kInt:
    case IdType::kOther:
      break;
  }
  return false;
}

std::string_view ReferentialActionName(ReferentialAction action) {
  switch (action) {
    case ReferentialAction::kCascade:
      return "CASCADE";
    case ReferentialAction::kSetNull:
      return "SET NULL";
    case ReferentialAction::kSetDefault:
      return "SET DEFAULT";
    case ReferentialAction::kRestrict:
      return "RESTRICT";
    case ReferentialAction::kNoAction:
      break;
  }
  return "NO ACTION";
}

// Tries the five names in order, so "SET NULL" matches at value 1. The bound includes kNoAction, a
// real action; as the enum has no kOther, an unknown text needs the empty optional.
std::optional<ReferentialAction> ReferentialActionOf(std::string_view text) {
  for (auto value = std::uint8_t{0}; value <= static_cast<std::uint8_t>(ReferentialAction::kNoAction); ++value) {
    if (ReferentialActionName(static_cast<ReferentialAction>(value)) == text) {
      return static_cast<ReferentialAction>(value);
    }
  }
  return std::nullopt;
}

// Letter case counts: "SQL" gives kOther, not kSql.
MigrationEntryType MigrationEntryTypeOf(std::string_view type) {
  if (type == "laravel") return MigrationEntryType::kLaravel;
  if (type == "sql") return MigrationEntryType::kSql;
  return MigrationEntryType::kOther;
}

}  // namespace plivex::schema
