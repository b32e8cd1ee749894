#include "schema/vocabulary.h"

namespace plivex::schema {

bool IsPostgresDriver(std::string_view driver) {
  return driver == "pgsql" || driver == "postgres" || driver == "postgresql";
}

Engine EngineOfDriver(std::string_view driver) {
  if (IsPostgresDriver(driver)) return Engine::kPostgreSQL;
  if (driver == "sqlite") return Engine::kSQLite;
  if (driver == "mysql") return Engine::kMySQL;
  return Engine::kOther;
}

bool MySQLFamily(Engine engine) {
  return engine == Engine::kMySQL || engine == Engine::kMariaDB;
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
