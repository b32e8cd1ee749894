// Table names that must name files, tables that two schemas would both
// create, and properties whose columns would collide.

#include <set>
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

// Calls the table rules directly, without the other steps of a validation, so each expected list
// holds only what these rules report. The members outlive the temporary Context that each call
// makes from them.
struct RuleRun {
  explicit RuleRun(const SchemaTexts& texts) : schemas(Collection(texts)) {}

  // Checks the one named schema, which must be among the texts given to the constructor.
  std::vector<std::string> Names(const std::string& schema) {
    std::vector<ValidationError> out;
    CheckTableAndColumnNames(Ctx(), schema, schemas.at(schema), out);
    return Texts(out);
  }
  // The rule first gathers the makers of each table over the whole collection and then gives every
  // maker of a shared table a finding. The result is therefore ordered by schema name, and within
  // one schema the own table comes before the translation table.
  std::vector<std::string> Duplicates() {
    std::vector<ValidationError> out;
    CheckDuplicateTables(Ctx(), out);
    return Texts(out);
  }
  // The same set fills two parameters, so JapaneseName counts as known whichever of them a rule
  // consults.
  Context Ctx() { return Context{schemas, compound, compound, "mysql", advisories}; }

  schema::SchemaCollection schemas;
  // Makes ColumnOf return nothing for a property of this type; otherwise Name and name would both
  // claim the column name in the test below.
  std::set<std::string> compound = {"JapaneseName"};
  std::vector<ValidationError> advisories;
};

// Differs from kItem only in translatable: true, which is what makes ForEachMadeTable visit a
// second table. Neither text writes a table name, so the table follows from the schema name: posts
// for Post, item_translations for ItemTranslation.
constexpr const char* kPost = "properties:\n  title: {type: String}\n";
constexpr const char* kItem = "properties:\n  title: {type: String, translatable: true}\n";

// Expects the name with its quotes and escapes as they appear in the message, so a table called
// a\b is passed with its backslash doubled.
std::string BadTable(std::string_view quoted) {
  return "[X] table name " + std::string(quoted) +
         " cannot name a migration file: it must not contain \"/\" or \"\\\\\" and must not be \".\" or \"..\"";
}

TEST(TableRulesTest, TableNamesMustBeOnePathElement) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  // Dots are refused only when they are the whole name: ".." fails by that comparison,
  // "../../outside" fails for its slashes, and v1.posts passes. The single-quoted YAML text holds
  // one backslash, which the message shows as two.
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

// The finding goes to the later property in name order and names the earlier one first, because
// the rule keeps the first owner of each column. Capitals sort before small letters, so Title owns
// the column and title is reported.
TEST(TableRulesTest, TwoPropertiesMustNotMapToOneColumn) {
  struct Case {
    std::string properties;
    std::vector<std::string> want;
  };
  // An owning association takes its key column: author gives author_id, the same as authorId.
  // Writing column: writer_id moves the key and ends that clash, while column: editor_id creates
  // one with the key of editor. Being translatable does not exempt a property, as created_on
  // shows, and a to-one association with mappedBy is not the owning side, so it takes no column.
  const Case cases[] = {
      {"  Title: {type: String}\n  title: {type: String}\n",
       {"[X.title] properties \"Title\" and \"title\" both map to column \"title\"; rename one of them"}},
      {"  author: {type: Association, relation: ManyToOne, target: User}\n  authorId: {type: BigInt}\n",
       {"[X.authorId] properties \"author\" and \"authorId\" both map to column \"author_id\"; rename one of them"}},
      {"  createdOn: {type: Date}\n  created_on: {type: Date, translatable: true}\n",
       {"[X.created_on] properties \"createdOn\" and \"created_on\" both map to column \"created_on\"; rename one of "
        "them"}},
      {"  author: {type: Association, relation: ManyToOne, target: User, column: editor_id}\n"
       "  editor: {type: Association, relation: ManyToOne, target: User}\n",
       {"[X.editor] properties \"author\" and \"editor\" both map to column \"editor_id\"; rename one of them"}},
      {"  author: {type: Association, relation: ManyToOne, target: User, column: writer_id}\n  authorId: {type: BigInt}\n",
       {}},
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

// Each schema that shares a table gets a finding that names the others, so a pair gives two and
// three schemas on one table give three.
TEST(TableRulesTest, ATableBelongsToOneSchema) {
  struct Case {
    SchemaTexts texts;
    std::vector<std::string> want;
  };
  // The table decides, not the schema name: the enum Posts makes no table and does not clash with
  // Post, and ItemTranslation is free of Item once it writes item_notes. Item can also clash with
  // itself, because a MadeTable is equal only if both the schema and the translation flag match.
  // Its own table and its translation table then count as two makers, and each is reported against
  // the other.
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
      // A translatable property makes a table named after its schema,
      // which no other table may take, whatever it is called.
      {{{"Item", kItem}, {"Note", "options:\n  tableName: item_translations\n"}},
       {"[Item] translation table \"item_translations\" is also the table of schema \"Note\"; each table must "
        "belong to one schema",
        "[Note] table name \"item_translations\" is also the translation table of schema \"Item\"; each table must "
        "belong to one schema"}},
      {{{"Item", kItem}, {"ItemTranslation", kPost}},
       {"[Item] translation table \"item_translations\" is also the table of schema \"ItemTranslation\"; each "
        "table must belong to one schema",
        "[ItemTranslation] table name \"item_translations\" is also the translation table of schema \"Item\"; "
        "each table must belong to one schema"}},
      {{{"Item", "options:\n  tableName: item_translations\n" + std::string(kItem)}},
       {"[Item] table name \"item_translations\" is also the translation table of schema \"Item\"; each table "
        "must belong to one schema",
        "[Item] translation table \"item_translations\" is also the table of schema \"Item\"; each table must "
        "belong to one schema"}},
      {{{"A", "options:\n  tableName: item_translations\n"},
        {"B", "options:\n  tableName: item_translations\n"},
        {"Item", kItem}},
       {"[A] table name \"item_translations\" is also the table of schema \"B\" and the translation table of schema "
        "\"Item\"; each table must belong to one schema",
        "[B] table name \"item_translations\" is also the table of schema \"A\" and the translation table of schema "
        "\"Item\"; each table must belong to one schema",
        "[Item] translation table \"item_translations\" is also the table of schemas \"A\", \"B\"; each table "
        "must belong to one schema"}},
      // Without a translatable property there is no translation table.
      {{{"Item", kPost}, {"Note", "options:\n  tableName: item_translations\n"}}, {}},
      {{{"Item", kItem}, {"ItemTranslation", "options:\n  tableName: item_notes\n"}}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(RuleRun(c.texts).Duplicates(), ElementsAreArray(c.want));
  }
}

// The new findings reach the run's list like every other.
TEST(TableRulesTest, ValidateSchemasReportsThem) {
  // Runs the whole validation instead of RuleRun, which shows that both the column rule and the
  // shared table rule are called in a normal run.
  const std::vector<std::string> findings = testing::Validate(
      {{"Post", "properties:\n  Title: {type: String}\n  title: {type: String}\n"},
       {"Article", "options:\n  tableName: posts\n"}});
  // Asks only for these two among the findings, in any order, since others come with them, such as
  // the one that names Article from the side of Post.
  EXPECT_THAT(findings, ::testing::IsSupersetOf(std::vector<std::string>{
                            "[Post.title] properties \"Title\" and \"title\" both map to column \"title\"; rename "
                            "one of them",
                            "[Article] table name \"posts\" is also the table of schema \"Post\"; each table must "
                            "belong to one schema"}));
}

// Output that no engine accepts, or names that would change what generated
// text does, are findings. Each case looks at the findings holding `topic`.
TEST(GeneratedOutputRulesTest, FindingsForOutputNoEngineAccepts) {
  struct Case {
    std::string_view name;
    // Validated together through the full run, so rules other than the one a row is about may
    // report on them too.
    SchemaTexts texts;
    // Text that picks out the findings of interest; those without it are dropped before the
    // comparison. An empty want therefore means no finding on this topic, not a schema without
    // findings.
    std::string topic;
    // Where a setting is left out, the message gives the default it was checked with. Precision
    // defaults to 8 and scale to 2, so scale 99 alone fails as 8 against 99 and precision 1 alone
    // as 1 against 2, while 10 with 4 passes.
    std::vector<std::string> want;
  };
  const std::string user = "properties:\n  name: {type: String}\n";
  // Turns the automatic id off and makes code the primary key, so a foreign key to this schema has
  // no id column to refer to. Keyed below turns it off as well but calls its key property id, and
  // therefore passes.
  const std::string coded = "options:\n  id: false\nproperties:\n  code: {type: String, primary: true}\n";
  // Escapes are nested here: \\n in the C++ source is \n in the double-quoted YAML text, which the
  // parser turns into a real line break. The message escapes the quoted name again, but the label
  // in brackets carries the property name raw, so [P.ti\rtle] is written with a real carriage
  // return. U+0085 lies beyond ASCII and counts as a control character too.
  const Case cases[] = {
      {"a line break in a table name",
       {{"W", "options:\n  tableName: \"widgets\\nDROP TABLE users; --\"\n"}},
       "control character",
       {"[W] table name \"widgets\\nDROP TABLE users; --\" holds a control character (U+000A); names reach "
        "generated code and may hold none"}},
      {"a NUL in a table name is named as such",
       {{"W", "options:\n  tableName: \"wid\\0gets\"\n"}},
       "table name",
       {"[W] table name \"wid\\x00gets\" holds a control character (U+0000); names reach generated code and may "
        "hold none"}},
      {"property, index and enum names",
       {{"P", "options:\n  indexes:\n    - {columns: [title], name: \"ix\\tt\"}\nproperties:\n"
              "  \"ti\\rtle\": {type: String}\n  kind: {type: Enum, enum: [\"a\\nb\", c]}\n"},
        {"E", "kind: enum\nvalues: [ok, \"x\\u0085y\"]\n"}},
       "control character",
       {"[E] enum value \"x\\u0085y\" holds a control character (U+0085); names reach generated code and may hold "
        "none",
        "[P] index name \"ix\\tt\" holds a control character (U+0009); names reach generated code and may hold none",
        "[P.kind] enum value \"a\\nb\" holds a control character (U+000A); names reach generated code and may hold "
        "none",
        "[P.ti\rtle] property name \"ti\\rtle\" holds a control character (U+000D); names reach generated code and "
        "may hold none"}},
      {"plain names pass", {{"P", "options:\n  tableName: posts_v2\nproperties:\n  title: {type: String}\n"}},
       "control character", {}},
      {"SET NULL on a required association",
       {{"User", user},
        {"Post", "properties:\n  author: {type: Association, relation: ManyToOne, target: User, onDelete: SET NULL}\n"
                 "  editor: {type: Association, relation: ManyToOne, target: User, onDelete: SET NULL, "
                 "nullable: true}\n"}},
       "SET NULL",
       {"[Post.author] 'onDelete: SET NULL' needs a nullable foreign key column; set 'nullable: true' or choose "
        "another action"}},
      {"an association to a schema without an id column",
       {{"Code", coded},
        {"Keyed", "options:\n  id: false\nproperties:\n  id: {type: Uuid, primary: true}\n"},
        {"Post", "properties:\n  code: {type: Association, relation: ManyToOne, target: Code}\n"
                 "  keyed: {type: Association, relation: OneToOne, target: Keyed}\n"
                 "  codes: {type: Association, relation: ManyToMany, target: Code}\n"}},
       "no 'id' column",
       {"[Post.code] ManyToOne references Code.id, but schema \"Code\" has no 'id' column (no automatic id, another "
        "primary key); give it 'id: true' or a primary key column named id",
        "[Post.codes] ManyToMany references Code.id, but schema \"Code\" has no 'id' column (no automatic id, "
        "another primary key); give it 'id: true' or a primary key column named id"}},
      {"a scale above the default precision",
       {{"P", "properties:\n  a: {type: Decimal, scale: 99}\n  b: {type: Decimal, precision: 1}\n"
              "  c: {type: Decimal, precision: 10, scale: 4}\n  d: {type: Decimal, precision: 4, scale: 6}\n"}},
       "'precision'",
       {"[P.a] 'precision' (8, the default) must be >= 'scale' (99)",
        "[P.b] 'precision' (1) must be >= 'scale' (2, the default)", "[P.d] 'precision' (4) must be >= 'scale' (6)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const std::string& finding : testing::Validate(c.texts)) {
      // Filters by plain substring and keeps the order of the run, so the comparison below still
      // tests order.
      if (finding.find(c.topic) != std::string::npos) got.push_back(finding);
    }
    // Order counts: E comes before P, the index name before the properties because
    // CheckNameCharacters reads the options first, and kind before ti\rtle although it is written
    // after it, since properties are visited by name.
    EXPECT_THAT(got, ElementsAreArray(c.want));
  }
}

}  // namespace
}  // namespace plivex::validation
