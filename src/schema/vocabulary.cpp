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
// The names are sorted once: a type or relation is asked for many times
// per property in a run, and a scan of every name cost a few percent of it.
template <typename Enum, std::string_view (*Name)(Enum)>
Enum ValueNamed(std::string_view text) {
  static const std::vector<std::pair<std::string_view, Enum>> sorted = [] {
    std::vector<std::pair<std::string_view, Enum>> names;
    for (auto value = std::uint8_t{0}; value < static_cast<std::uint8_t>(Enum::kOther); ++value) {
      names.emplace_back(Name(static_cast<Enum>(value)), static_cast<Enum>(value));
    }
    std::ranges::sort(names);
    return names;
  }();
  auto found = std::ranges::lower_bound(sorted, text, std::less<>(), [](const auto& entry) { return entry.first; });
  return found != sorted.end() && found->first == text ? found->second : Enum::kOther;
}

}  // namespace

bool IsPostgresDriver(std::string_view driver) {
  return driver == "pgsql" || driver == "postgres" || driver == "postgresql";
}

Engine EngineOfDriver(std::string_view driver) {
  if (IsPostgresDriver(driver)) return Engine::kPostgreSQL;
  if (driver == "sqlite") return Engine::kSQLite;
  if (driver == "mysql") return Engine::kMySQL;
  return Engine::kOther;
}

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
    case Engine::kOther:
      break;
  }
  return "mysql";
}

IndexType IndexTypeOf(std::string_view type) {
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

std::optional<ReferentialAction> ReferentialActionOf(std::string_view text) {
  for (auto value = std::uint8_t{0}; value <= static_cast<std::uint8_t>(ReferentialAction::kNoAction); ++value) {
    if (ReferentialActionName(static_cast<ReferentialAction>(value)) == text) {
      return static_cast<ReferentialAction>(value);
    }
  }
  return std::nullopt;
}

MigrationEntryType MigrationEntryTypeOf(std::string_view type) {
  if (type == "laravel") return MigrationEntryType::kLaravel;
  if (type == "sql") return MigrationEntryType::kSql;
  return MigrationEntryType::kOther;
}

}  // namespace plivex::schema
