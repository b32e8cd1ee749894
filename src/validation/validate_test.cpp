#include "validation/validate.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using ::testing::ElementsAreArray;
using testing::Collection;
using testing::LoadSchema;
using testing::Texts;

// The project a schema is submitted into. Post has a fault of its own, so
// that a submission in its place shows the project's Post is not checked.
const testing::SchemaTexts kProject = {
    {"User", "options:\n  authenticatable: true\nproperties:\n  department: {type: String}\n"},
    {"Post", "properties:\n  author: {type: Association, relation: ManyToOne, target: User}\n  x: {type: Nope}\n"},
    {"Yard", "properties:\n  gate: {type: Association, relation: ManyToOne, target: Gate, onDelete: CASCADE}\n"},
    {"Hub", "properties:\n  spoke: {type: Association, relation: ManyToOne, target: Spoke, onDelete: CASCADE}\n"},
    {"Tower", "properties:\n  yard: {type: Association, relation: ManyToOne, target: Yard, onDelete: CASCADE}\n"},
    {"Alp", "properties:\n  mid: {type: Association, relation: ManyToOne, target: Mid, onDelete: CASCADE}\n"},
    {"Zed", "properties:\n  alp: {type: Association, relation: ManyToOne, target: Alp, onDelete: CASCADE}\n"},
    {"Page", "properties:\n  title: {type: String, translatable: true}\n"},
};

std::string Cycle(std::string_view schema, std::string_view path) {
  return "[" + std::string(schema) + "] circular cascade: every FK on the cycle [" + std::string(path) +
         "] uses onDelete: CASCADE — MySQL accepts the CREATE but DELETE behaviour is undefined and can hit error "
         "1452. Switch at least one onDelete to RESTRICT or SET NULL to break the cascade chain.";
}

// What ValidateSchemas finds on `name` over a copy of the project that
// holds the submission: what checking the submission alone must give.
Validation WholeRunOn(const schema::SchemaCollection& project, const std::string& name,
                      const schema::LoadedSchema& submitted) {
  schema::SchemaCollection copy = project;
  copy.insert_or_assign(name, submitted);
  Validation whole = ValidateSchemas(copy, {}, "mysql", {});
  std::erase_if(whole.findings, [&](const ValidationError& finding) { return finding.schema != name; });
  std::erase_if(whole.advisories, [&](const ValidationError& advisory) { return advisory.schema != name; });
  return whole;
}

TEST(ValidateSchemaTest, FindsOnTheSubmissionWhatTheWholeRunFindsOnIt) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> findings;
    std::vector<std::string> advisories = {};
  };
  const Case cases[] = {
      // The submission finds itself and the project's schemas by name.
      {"Node",
       "properties:\n  parent: {type: Association, relation: ManyToOne, target: Node}\n"
       "  owner: {type: Association, relation: ManyToOne, target: User}\n"
       "policies:\n  - permit: [view]\n    when: $user.department = \"x\"\n",
       {}},
      {"Node", "policies:\n  - permit: [view]\n    when: $user.floor = \"x\"\n",
       {"[Node] policy #1: User schema has no property \"floor\" (referenced as $user.floor)"}},
      // In place of the project's Post, whose own fault is not reported.
      {"Post", "properties:\n  author: {type: Association, relation: ManyToOne, target: Nobody}\n",
       {"[Post.author] target \"Nobody\" not found"}},
      // A cascade cycle is the submission's when it comes first by name,
      // its cycles in the order the whole search finds them...
      {"Gate", "properties:\n  yard: {type: Association, relation: ManyToOne, target: Yard, onDelete: CASCADE}\n",
       {Cycle("Gate", "Gate.yard → Yard.gate")}},
      {"Gate",
       "properties:\n  yard: {type: Association, relation: ManyToOne, target: Yard, onDelete: CASCADE}\n"
       "  tower: {type: Association, relation: ManyToOne, target: Tower, onDelete: CASCADE}\n",
       {Cycle("Gate", "Gate.tower → Tower.yard → Yard.gate"), Cycle("Gate", "Gate.yard → Yard.gate")}},
      // ...and the other schema's otherwise, the next one's or one further on.
      {"Spoke", "properties:\n  hub: {type: Association, relation: ManyToOne, target: Hub, onDelete: CASCADE}\n", {}},
      {"Mid", "properties:\n  zed: {type: Association, relation: ManyToOne, target: Zed, onDelete: CASCADE}\n", {}},
      {"Story", "options:\n  tableName: posts\n",
       {"[Story] table name \"posts\" is also the table of schema \"Post\"; each table must belong to one schema"}},
      // The translation table of a project schema, and the submission's own.
      {"PageTranslation", "properties:\n  body: {type: String}\n",
       {"[PageTranslation] table name \"page_translations\" is also the translation table of schema \"Page\"; each "
        "table must belong to one schema"}},
      {"Page", "options:\n  tableName: users\nproperties:\n  title: {type: String, translatable: true}\n",
       {"[Page] table name \"users\" is also the table of schema \"User\"; each table must belong to one schema"}},
      {"Pages", "options:\n  tableName: page_translations\nproperties:\n  title: {type: String, translatable: true}\n",
       {"[Pages] table name \"page_translations\" is also the translation table of schema \"Page\"; each table "
        "must belong to one schema"}},
      {"Note", "properties:\n  body: {type: LongText, searchable: true}\n", {},
       {"  ⚠ [Note.body] 'searchable' on \"LongText\" type may cause slow LIKE queries — consider fulltext index or "
        "Scout"}},
      {"bad name", "kind: enum\nvalues: [a]\n",
       {"[bad name] schema name \"bad name\" is not a valid identifier (must start with a letter and contain only "
        "letters, digits, and underscores). Generated PHP / TS class names would be syntactically invalid."}},
  };
  const schema::SchemaCollection project = Collection(kProject);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.text);
    const schema::LoadedSchema submitted = LoadSchema(c.name, c.text);
    const Validation alone = ValidateSchema(project, c.name, submitted, {}, "mysql", {});
    EXPECT_THAT(Texts(alone.findings), ElementsAreArray(c.findings));
    std::vector<std::string> advisories;
    for (const ValidationError& advisory : alone.advisories) advisories.push_back(AdvisoryLine(advisory));
    EXPECT_THAT(advisories, ElementsAreArray(c.advisories));
    const Validation whole = WholeRunOn(project, c.name, submitted);
    EXPECT_EQ(alone.findings, whole.findings);
    EXPECT_EQ(alone.advisories, whole.advisories);
  }
}

}  // namespace
}  // namespace plivex::validation
