// Table names that must name files, tables that two schemas would both
// create, and properties whose columns would collide.

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validation/context.h"
#include "validation/test_schemas.h"
#include "validation/validate.h"

namespace plivex::validation {
namespace {

using ::testing::ElementsAreArray;
using testing::Collection;
using testing::SchemaTexts;
using testing::Texts;

struct RuleRun {
  explicit RuleRun(const SchemaTexts& texts) : schemas(Collection(texts)) {}

  std::vector<std::string> Names(const std::string& schema) {
    std::vector<ValidationError> out;
    CheckTableAndColumnNames(Ctx(), schema, schemas.at(schema), out);
    return Texts(out);
  }
  std::vector<std::string> Duplicates() {
    std::vector<ValidationError> out;
    CheckDuplicateTables(Ctx(), out);
    return Texts(out);
  }
  Context Ctx() { return Context{schemas, compound, compound, "mysql", advisories}; }

  schema::SchemaCollection schemas;
  std::set<std::string> compound = {"JapaneseName"};
  std::ostringstream advisories;
};

constexpr const char* kPost = "properties:\n  title: {type: String}\n";

std::string BadTable(std::string_view quoted) {
  return "[X] table name " + std::string(quoted) +
         " cannot name a migration file: it must not contain \"/\" or \"\\\\\" and must not be \".\" or \"..\"";
}

TEST(TableRulesTest, TableNamesMustBeOnePathElement) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"options:\n  tableName: a/b\n", {BadTable("\"a/b\"")}},
      {"options:\n  tableName: ../../outside\n", {BadTable("\"../../outside\"")}},
      {"options:\n  tableName: ..\n", {BadTable("\"..\"")}},
      {"options:\n  tableName: 'a\\b'\n", {BadTable("\"a\\\\b\"")}},
      {"options:\n  tableName: legacy_posts\n", {}},
      {"options:\n  tableName: v1.posts\n", {}},
      // Only a schema that makes a table of its own is looked at.
      {"kind: enum\nvalues: [a]\noptions:\n  tableName: a/b\n", {}},
      {"kind: partial\ntarget: Post\noptions:\n  tableName: a/b\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(RuleRun({{"X", c.text}}).Names("X"), ElementsAreArray(c.want));
  }
}

TEST(TableRulesTest, TwoPropertiesMustNotMapToOneColumn) {
  struct Case {
    std::string properties;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"  Title: {type: String}\n  title: {type: String}\n",
       {"[X.title] properties \"Title\" and \"title\" both map to column \"title\"; rename one of them"}},
      {"  author: {type: Association, relation: ManyToOne, target: User}\n  authorId: {type: BigInt}\n",
       {"[X.authorId] properties \"author\" and \"authorId\" both map to column \"author_id\"; rename one of them"}},
      {"  createdOn: {type: Date}\n  created_on: {type: Date, translatable: true}\n",
       {"[X.created_on] properties \"createdOn\" and \"created_on\" both map to column \"created_on\"; rename one of "
        "them"}},
      // Sides without a column of their own, files and compound types take
      // no column name here.
      {"  owner: {type: Association, relation: OneToMany, target: Post}\n  ownerId: {type: BigInt}\n", {}},
      {"  owner: {type: Association, relation: ManyToOne, target: Post, mappedBy: x}\n  ownerId: {type: BigInt}\n",
       {}},
      {"  Avatar: {type: File}\n  avatar: {type: String}\n", {}},
      {"  Name: {type: JapaneseName}\n  name: {type: String}\n", {}},
      {"  title: {type: String}\n  subtitle: {type: String}\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties);
    EXPECT_THAT(RuleRun({{"X", "properties:\n" + c.properties}}).Names("X"), ElementsAreArray(c.want));
  }
}

TEST(TableRulesTest, ATableBelongsToOneSchema) {
  struct Case {
    SchemaTexts texts;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{{"Post", kPost}, {"Article", "options:\n  tableName: posts\n"}},
       {"[Article] table name \"posts\" is also the table of schema \"Post\"; each table must belong to one schema",
        "[Post] table name \"posts\" is also the table of schema \"Article\"; each table must belong to one schema"}},
      {{{"A", "options:\n  tableName: t\n"}, {"B", "options:\n  tableName: t\n"}, {"C", "options:\n  tableName: t\n"}},
       {"[A] table name \"t\" is also the table of schemas \"B\", \"C\"; each table must belong to one schema",
        "[B] table name \"t\" is also the table of schemas \"A\", \"C\"; each table must belong to one schema",
        "[C] table name \"t\" is also the table of schemas \"A\", \"B\"; each table must belong to one schema"}},
      {{{"Post", kPost}, {"Posts", "kind: enum\nvalues: [a]\n"}, {"Article", "options:\n  tableName: articles_v2\n"}},
       {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(RuleRun(c.texts).Duplicates(), ElementsAreArray(c.want));
  }
}

// The new findings reach the run's list like every other.
TEST(TableRulesTest, ValidateSchemasReportsThem) {
  const std::vector<std::string> findings = testing::Validate(
      {{"Post", "properties:\n  Title: {type: String}\n  title: {type: String}\n"},
       {"Article", "options:\n  tableName: posts\n"}});
  EXPECT_THAT(findings, ::testing::IsSupersetOf(std::vector<std::string>{
                            "[Post.title] properties \"Title\" and \"title\" both map to column \"title\"; rename "
                            "one of them",
                            "[Article] table name \"posts\" is also the table of schema \"Post\"; each table must "
                            "belong to one schema"}));
}

}  // namespace
}  // namespace plivex::validation
