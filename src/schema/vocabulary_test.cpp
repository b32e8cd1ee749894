/*
 * Checks the vocabulary readers and name functions against tables of words and, for property
 * types, relations and id types, against every enumerator in turn. The round trips show that each
 * name reads back as its own value; the tables add near misses, such as another letter case or an
 * extra blank, that must end in the other value or in no value. The tests share no state, and in
 * the table loops a trace of the word marks the failing row.
 */
#include "schema/vocabulary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace plivex::schema {
namespace {

TEST(VocabularyTest, DriverSpellings) {
  struct Case {
    std::string driver;
    Engine engine;
    std::string normalized;
    std::string sql_dialect;
    std::string exported;
  };
  // "postgresql" is the only row whose normalized and exported forms differ; unknown drivers pass
  // through both unchanged and still get the "mysql" dialect.
  const Case cases[] = {
      {"mysql", Engine::kMySQL, "mysql", "mysql", "mysql"},
      {"pgsql", Engine::kPostgreSQL, "pgsql", "postgresql", "pgsql"},
      {"postgres", Engine::kPostgreSQL, "pgsql", "postgresql", "pgsql"},
      {"postgresql", Engine::kPostgreSQL, "pgsql", "postgresql", "postgresql"},
      {"sqlite", Engine::kSQLite, "sqlite", "sqlite", "sqlite"},
      {"sqlite3", Engine::kOther, "sqlite3", "mysql", "sqlite3"},
      {"mariadb", Engine::kOther, "mariadb", "mysql", "mariadb"},
      {"Postgres", Engine::kOther, "Postgres", "mysql", "Postgres"},  // letter case counts
      {"", Engine::kOther, "", "mysql", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver);
    EXPECT_EQ(EngineOfDriver(c.driver), c.engine);
    EXPECT_EQ(NormalizeDriver(c.driver), c.normalized);
    // Goes through the engine, as SqlDialectName takes no driver text: "postgres" becomes
    // kPostgreSQL and then "postgresql".
    EXPECT_EQ(SqlDialectName(EngineOfDriver(c.driver)), c.sql_dialect);
    EXPECT_EQ(ExportedDriver(c.driver), c.exported);
  }
}

TEST(VocabularyTest, SchemaKindsAndEnumStrategies) {
  EXPECT_EQ(SchemaKindOf(""), SchemaKind::kObject);
  EXPECT_EQ(SchemaKindOf("object"), SchemaKind::kObject);
  EXPECT_EQ(SchemaKindOf("extend"), SchemaKind::kPartial);
  EXPECT_EQ(SchemaKindOf("partial"), SchemaKind::kPartial);
  EXPECT_EQ(SchemaKindOf("Pivot"), SchemaKind::kOther);
  // The strategies are listed by hand, so a new enumerator must be added here to be covered.
  for (EnumStrategy strategy : {EnumStrategy::kString, EnumStrategy::kNative, EnumStrategy::kConditional}) {
    EXPECT_EQ(EnumStrategyOf(EnumStrategyName(strategy)), strategy);
  }
  EXPECT_EQ(EnumStrategyOf(""), EnumStrategy::kString);
  // A near miss falls back to the default, as this enum has no other value to mark it.
  EXPECT_EQ(EnumStrategyOf("Native"), EnumStrategy::kString);
}

// Each value reads back from its own name, and no two share one; words of
// another letter case, empty or unknown are the explicit other value.
TEST(VocabularyTest, WordsReadBackAndUnknownsAreOther) {
  // Takes an enum's kOther value, its name function and its reader; decltype(other) supplies the
  // enum type, so one body serves all three enums.
  auto each = [](auto other, auto name, auto of) {
    std::set<std::string_view> names;
    // Stops before kOther, which has no name. New enumerators are covered without a change here as
    // long as kOther stays last.
    for (auto value = std::uint8_t{0}; value < static_cast<std::uint8_t>(other); ++value) {
      const auto typed = static_cast<decltype(other)>(value);
      SCOPED_TRACE(name(typed));
      EXPECT_FALSE(name(typed).empty());
      // The second member of insert's result is false when the name is already in the set, which
      // catches two values sharing one name.
      EXPECT_TRUE(names.insert(name(typed)).second);
      EXPECT_EQ(of(name(typed)), typed);
    }
    EXPECT_EQ(name(other), "");
  };
  each(PropertyType::kOther, &PropertyTypeName, &PropertyTypeOf);
  each(Relation::kOther, &RelationName, &RelationOf);
  each(IdType::kOther, &IdTypeName, &IdTypeOf);

  // One word goes to four readers, which need not agree: "String" is a property type and an id
  // type but no relation, and "" is kOther for all but IdTypeOf, which gives kBigInt.
  struct Case {
    std::string word;
    PropertyType type;
    Relation relation;
    IdType id_type;
    MigrationEntryType entry;
  };
  const Case cases[] = {
      {"", PropertyType::kOther, Relation::kOther, IdType::kBigInt, MigrationEntryType::kOther},
      {"String", PropertyType::kString, Relation::kOther, IdType::kString, MigrationEntryType::kOther},
      {"Ulid", PropertyType::kOther, Relation::kOther, IdType::kUlid, MigrationEntryType::kOther},
      {"MediumText", PropertyType::kMediumText, Relation::kOther, IdType::kOther, MigrationEntryType::kOther},
      {"string", PropertyType::kOther, Relation::kOther, IdType::kOther, MigrationEntryType::kOther},
      {"Money", PropertyType::kOther, Relation::kOther, IdType::kOther, MigrationEntryType::kOther},
      {"ManyToMany", PropertyType::kOther, Relation::kManyToMany, IdType::kOther, MigrationEntryType::kOther},
      {"manyToMany", PropertyType::kOther, Relation::kOther, IdType::kOther, MigrationEntryType::kOther},
      {"laravel", PropertyType::kOther, Relation::kOther, IdType::kOther, MigrationEntryType::kLaravel},
      {"sql", PropertyType::kOther, Relation::kOther, IdType::kOther, MigrationEntryType::kSql},
      {"SQL", PropertyType::kOther, Relation::kOther, IdType::kOther, MigrationEntryType::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(PropertyTypeOf(c.word), c.type);
    EXPECT_EQ(RelationOf(c.word), c.relation);
    EXPECT_EQ(IdTypeOf(c.word), c.id_type);
    EXPECT_EQ(MigrationEntryTypeOf(c.word), c.entry);
  }
}

// Validation accepts exactly the five words, and every generator reads them
// through the same reader: a text in other letter case or with other blanks
// names no action.
TEST(VocabularyTest, ReferentialActionsReadOnlyTheirExactWords) {
  struct Case {
    std::string_view text;
    std::optional<ReferentialAction> want;
  };
  const Case cases[] = {
      {"CASCADE", ReferentialAction::kCascade},
      {"SET NULL", ReferentialAction::kSetNull},
      {"SET DEFAULT", ReferentialAction::kSetDefault},
      {"RESTRICT", ReferentialAction::kRestrict},
      {"NO ACTION", ReferentialAction::kNoAction},
      {"", std::nullopt},
      {"cascade", std::nullopt},
      {"SET  NULL", std::nullopt},
      {" RESTRICT", std::nullopt},
      {"CASCADE; DROP TABLE users", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReferentialActionOf(c.text), c.want);
    // Only a row that expects an action can be turned back into text; dereferencing an empty
    // optional is undefined.
    if (c.want) {
      EXPECT_EQ(ReferentialActionName(*c.want), c.text);
    }
  }
}

}  // namespace
}  // namespace plivex::schema
