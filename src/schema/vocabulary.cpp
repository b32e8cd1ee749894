#include "schema/vocabulary.h"

namespace plivex::schema {

bool IsPostgresDriver(std::string_view driver) {
  return driver == "pgsql" || driver == "postgres" || driver == "postgresql";
}

Dialect DialectOfDriver(std::string_view driver) {
  if (IsPostgresDriver(driver)) return Dialect::kPostgreSQL;
  if (driver == "sqlite") return Dialect::kSQLite;
  if (driver == "mysql") return Dialect::kMySQL;
  return Dialect::kOther;
}

std::size_t MaxIdentifierLength(Dialect dialect) {
  if (dialect == Dialect::kMySQL) return 64;
  if (dialect == Dialect::kPostgreSQL) return 63;
  return 0;
}

std::string NormalizeDriver(std::string_view driver) {
  if (IsPostgresDriver(driver)) return "pgsql";
  return std::string(driver);
}

std::string_view SqlDialectName(Dialect dialect) {
  switch (dialect) {
    case Dialect::kPostgreSQL:
      return "postgresql";
    case Dialect::kSQLite:
      return "sqlite";
    case Dialect::kMySQL:
    case Dialect::kOther:
      break;
  }
  return "mysql";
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

}  // namespace plivex::schema
