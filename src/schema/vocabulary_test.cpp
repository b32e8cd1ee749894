#include "schema/vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace plivex::schema {
namespace {

TEST(VocabularyTest, DriverSpellings) {
  struct Case {
    std::string driver;
    Engine engine;
    std::string normalized;
    std::string sql_dialect;
  };
  const Case cases[] = {
      {"mysql", Engine::kMySQL, "mysql", "mysql"},
      {"pgsql", Engine::kPostgreSQL, "pgsql", "postgresql"},
      {"postgres", Engine::kPostgreSQL, "pgsql", "postgresql"},
      {"postgresql", Engine::kPostgreSQL, "pgsql", "postgresql"},
      {"sqlite", Engine::kSQLite, "sqlite", "sqlite"},
      {"sqlite3", Engine::kOther, "sqlite3", "mysql"},
      {"mariadb", Engine::kOther, "mariadb", "mysql"},
      {"Postgres", Engine::kOther, "Postgres", "mysql"},  // letter case counts
      {"", Engine::kOther, "", "mysql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    EXPECT_EQ(EngineOfDriver(c.driver), c.engine);
    EXPECT_EQ(NormalizeDriver(c.driver), c.normalized);
    EXPECT_EQ(SqlDialectName(EngineOfDriver(c.driver)), c.sql_dialect);
  }
}

TEST(VocabularyTest, SchemaKindsAndEnumStrategies) {
  EXPECT_EQ(SchemaKindOf(""), SchemaKind::kObject);
  EXPECT_EQ(SchemaKindOf("object"), SchemaKind::kObject);
  EXPECT_EQ(SchemaKindOf("extend"), SchemaKind::kPartial);
  EXPECT_EQ(SchemaKindOf("partial"), SchemaKind::kPartial);
  EXPECT_EQ(SchemaKindOf("Pivot"), SchemaKind::kOther);
  for (EnumStrategy strategy : {EnumStrategy::kString, EnumStrategy::kNative, EnumStrategy::kConditional}) {
    EXPECT_EQ(EnumStrategyOf(EnumStrategyName(strategy)), strategy);
  }
  EXPECT_EQ(EnumStrategyOf(""), EnumStrategy::kString);
  EXPECT_EQ(EnumStrategyOf("Native"), EnumStrategy::kString);
}

}  // namespace
}  // namespace plivex::schema
