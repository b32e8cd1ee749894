#include "schema/vocabulary.h"

#include <gtest/gtest.h>

#include <string>

namespace plivex::schema {
namespace {

TEST(VocabularyTest, DriverSpellings) {
  struct Case {
    std::string driver;
    Dialect dialect;
    std::string normalized;
    std::string sql_dialect;
  };
  const Case cases[] = {
      {"mysql", Dialect::kMySQL, "mysql", "mysql"},
      {"pgsql", Dialect::kPostgreSQL, "pgsql", "postgresql"},
      {"postgres", Dialect::kPostgreSQL, "pgsql", "postgresql"},
      {"postgresql", Dialect::kPostgreSQL, "pgsql", "postgresql"},
      {"sqlite", Dialect::kSQLite, "sqlite", "sqlite"},
      {"sqlite3", Dialect::kOther, "sqlite3", "mysql"},
      {"mariadb", Dialect::kOther, "mariadb", "mysql"},
      {"Postgres", Dialect::kOther, "Postgres", "mysql"},  // letter case counts
      {"", Dialect::kOther, "", "mysql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    EXPECT_EQ(DialectOfDriver(c.driver), c.dialect);
    EXPECT_EQ(NormalizeDriver(c.driver), c.normalized);
    EXPECT_EQ(SqlDialectName(DialectOfDriver(c.driver)), c.sql_dialect);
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
