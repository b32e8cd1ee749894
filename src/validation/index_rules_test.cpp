/*
 * Table-driven tests for the index rules. A case holds the text of a schema named User, a dialect
 * and the complete list of messages expected; RunIndexCases puts it through testing::Validate and
 * compares. Because the list must be complete, an extra message from any rule that runs fails the
 * case just as a missing one does. The tests go from known columns through explicit indexes,
 * unique constraints and text columns to name lengths and the SQLite index types.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "schema/vocabulary.h"
#include "validation/test_schemas.h"

namespace plivex::validation {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// An empty `want` states that the schema passes without a message. The schema is an owned string,
// since some cases build theirs by concatenation or with fmt::format.
struct IndexCase {
  std::string_view title;
  std::string_view dialect;
  std::string schema;  // the text of schema User
  std::vector<std::string> want;
};

void RunIndexCases(std::span<const IndexCase> cases) {
  // The type name that the compound-column case in KnownColumns gives to fullName; that case
  // expects only messages about the index, none about the type.
  const std::set<std::string> compound = {"JapaneseName"};
  for (const IndexCase& c : cases) {
    // The cases share one assertion, so the title is what tells a failing one apart.
    SCOPED_TRACE(c.title);
    // Order is ignored but repeats count: a message expected twice must appear twice, which the
    // spatial case on SQLite depends on.
    EXPECT_THAT(testing::Validate({{"User", c.schema}}, c.dialect, compound, compound),
                UnorderedElementsAreArray(c.want));
  }
}

// Each group of columns that KnownColumns adds under a condition is tried here, pivot keys aside.
// Most come with a counterpart in which the condition is off and the same column is unknown.
TEST(IndexRulesTest, KnownColumns) {
  // The first case names first_name for the property firstName: an index refers to columns, not
  // properties. The inverse-side case lists author_id and author but expects a complaint about
  // author_id only, because the property's own column stays known. With column: writer_id, the
  // default author_id is no longer known.
  const IndexCase cases[] = {
      {"property columns, id and timestamps", "mysql",
       "options:\n  indexes: [{columns: [first_name, id, created_at, updated_at]}]\nproperties:\n  firstName: {type: "
       "String}\n",
       {}},
      {"timestamps switched off", "mysql", "options:\n  timestamps: false\n  indexes: [{columns: [created_at]}]\n",
       {"[User] index references unknown column \"created_at\""}},
      {"no id without the automatic id", "mysql",
       "options:\n  id: false\n  indexes: [{columns: [id]}]\nproperties:\n  code: {type: String, primary: true}\n",
       {"[User] index references unknown column \"id\""}},
      {"deleted_at only with soft deletion", "mysql",
       "options:\n  indexes: [{columns: [deleted_at]}]\n",
       {"[User] index references unknown column \"deleted_at\""}},
      {"deleted_at with soft deletion", "mysql", "options:\n  softDelete: true\n  indexes: [{columns: [deleted_at]}]\n",
       {}},
      {"audit and compound columns are unknown", "mysql",
       "options:\n  audit: {createdBy: true}\n  indexes: [{columns: [created_by_id, full_name_last_name]}]\n"
       "properties:\n  fullName: {type: JapaneseName}\n",
       {"[User] index references unknown column \"created_by_id\"",
        "[User] index references unknown column \"full_name_last_name\""}},
      {"the foreign key of an owning association", "mysql",
       "options:\n  indexes: [{columns: [author_id, author]}]\nproperties:\n  author: {type: Association, relation: "
       "ManyToOne, target: User}\n",
       {}},
      {"no foreign key on the inverse side", "mysql",
       "options:\n  indexes: [{columns: [author_id, author]}]\nproperties:\n  author: {type: Association, relation: "
       "OneToOne, target: User, mappedBy: user}\n",
       {"[User] index references unknown column \"author_id\""}},
      {"a key under a column of its own", "mysql",
       "options:\n  indexes: [{columns: [writer_id, author]}, {columns: [author_id]}]\nproperties:\n  author: {type: "
       "Association, relation: ManyToOne, target: User, column: writer_id}\n",
       {"[User] index references unknown column \"author_id\""}},
      {"the two columns of a MorphTo", "mysql",
       "options:\n  indexes: [{columns: [commentable_type, commentable_id]}]\nproperties:\n  commentable: {type: "
       "Association, relation: MorphTo, targets: [User], morphName: commentable}\n",
       {}},
  };
  RunIndexCases(cases);
}

// Covers the steps of IndexCheck::Explicit: empty column lists, types, duplicate columns and
// duplicate names.
TEST(IndexRulesTest, ExplicitIndexes) {
  // The empty entry stands third and has the type bogus as well; the single message shows the
  // number counted from 1 and that the type is not looked at. In the "same index twice" case the
  // second entry is named other so that only the column key repeats; unnamed, both would become
  // idx_users_email_name and add a second message.
  const IndexCase cases[] = {
      {"an entry without columns is numbered from 1", "mysql",
       "options:\n  indexes:\n    - {columns: [email]}\n    - {columns: [name]}\n    - {columns: [], type: bogus}\n"
       "properties:\n  email: {type: String}\n  name: {type: String}\n",
       {"[User] index #3 has no columns"}},
      {"an unknown type", "mysql", "options:\n  indexes: [{columns: [email], type: btre}]\nproperties:\n  email: {type: String}\n",
       {"[User] unknown index type \"btre\" (must be btree, hash, fulltext, spatial, gin, or gist)"}},
      {"gin outside PostgreSQL", "mysql", "options:\n  indexes: [{columns: [tags], type: gin}]\nproperties:\n  tags: {type: Json}\n",
       {"[User] index type \"gin\" is only supported on PostgreSQL"}},
      {"gist on an unknown dialect", "oracle",
       "options:\n  indexes: [{columns: [area], type: gist}]\nproperties:\n  area: {type: Json}\n",
       {"[User] index type \"gist\" is only supported on PostgreSQL"}},
      {"gin on pgsql", "pgsql", "options:\n  indexes: [{columns: [tags], type: gin}]\nproperties:\n  tags: {type: Json}\n", {}},
      {"gin on postgres", "postgres", "options:\n  indexes: [{columns: [tags], type: gin}]\nproperties:\n  tags: {type: Json}\n",
       {}},
      {"a unique and a plain index on the same columns share their generated name", "mysql",
       "options:\n  indexes:\n    - {columns: [email]}\n    - {columns: [email], unique: true}\nproperties:\n  email: {type: "
       "String}\n",
       {"[User] duplicate index name \"idx_users_email\""}},
      {"the same index twice", "mysql",
       "options:\n  indexes:\n    - {columns: [email, name]}\n    - {columns: [email, name], name: other}\nproperties:\n"
       "  email: {type: String}\n  name: {type: String}\n",
       {"[User] duplicate index on columns [email, name]"}},
      {"a name taken by a unique constraint's generated name", "mysql",
       "options:\n  indexes: [{columns: [name], name: idx_users_email_unique}]\n  unique: [email]\nproperties:\n  "
       "email: {type: String}\n  name: {type: String}\n",
       {"[User] duplicate constraint name \"idx_users_email_unique\""}},
  };
  // In the last case the index on name takes idx_users_email_unique first. The constraint on email
  // then generates that name and is the one reported, because explicit indexes are checked before
  // constraints.
  RunIndexCases(cases);
}

// Covers IndexCheck::Unique, including the two ways to write the option: a flat list of columns
// and a list of lists.
TEST(IndexRulesTest, UniqueConstraints) {
  // The flat-list case proves its point through a clash: an index on email already holds
  // idx_users_first_name_last_name_unique, which is generated only if both columns form one
  // constraint. Two single-column constraints would be named idx_users_first_name_unique and
  // idx_users_last_name_unique and would not collide.
  const IndexCase cases[] = {
      {"a flat list is one composite constraint", "mysql",
       "options:\n  indexes: [{columns: [email], name: idx_users_first_name_last_name_unique}]\n  unique: [first_name, "
       "last_name]\nproperties:\n  firstName: {type: String}\n  lastName: {type: String}\n  email: {type: String}\n",
       {"[User] duplicate constraint name \"idx_users_first_name_last_name_unique\""}},
      {"a list of lists, one unknown column", "mysql",
       "options:\n  unique: [[email], [nickname]]\nproperties:\n  email: {type: String}\n",
       {"[User] unique constraint references unknown column \"nickname\""}},
      {"the same constraint twice", "mysql",
       "options:\n  unique: [[email], [email]]\nproperties:\n  email: {type: String}\n",
       {"[User] duplicate constraint name \"idx_users_email_unique\""}},
      {"an empty constraint", "mysql", "options:\n  unique: [[], [email]]\nproperties:\n  email: {type: String}\n",
       {"[User] unique constraint has no columns"}},
  };
  // A repeated constraint gives one message, about its name, as Unique keeps no separate column
  // key. The empty constraint does not stop the loop: [email] after it is still checked and
  // passes.
  RunIndexCases(cases);
}

// MySQL indexes a TEXT column only by a key length, which no output gives:
// every index over one is refused there, a fulltext index aside.
TEST(IndexRulesTest, TextColumnsOnMysql) {
  // One String column beside the three text types, so that a mixed index can show that only its
  // text columns are reported.
  const std::string properties =
      "properties:\n  name: {type: String}\n  body: {type: Text}\n  summary: {type: MediumText}\n"
      "  archive: {type: LongText}\n";
  // Summary and archive sit in one index and get a message each. The unique property is reported
  // as [User.body] while the others carry [User] alone: that error belongs to a property, theirs
  // to the schema's options. The case also brings its own properties, since `properties` marks
  // nothing unique.
  const IndexCase cases[] = {
      {"an index", "mysql", "options:\n  indexes: [{columns: [name, body]}]\n" + properties,
       {"[User] index includes the Text column \"body\", which mysql cannot index without a key length"}},
      {"each text column", "mysql", "options:\n  indexes: [{columns: [summary, archive], unique: true}]\n" + properties,
       {"[User] index includes the MediumText column \"summary\", which mysql cannot index without a key length",
        "[User] index includes the LongText column \"archive\", which mysql cannot index without a key length"}},
      {"a unique constraint", "mysql", "options:\n  unique: [[name, body]]\n" + properties,
       {"[User] unique constraint includes the Text column \"body\", which mysql cannot index without a key length"}},
      {"a unique property", "mysql", "properties:\n  body: {type: Text, unique: true}\n",
       {"[User.body] a unique Text column cannot be indexed on mysql without a key length"}},
      {"a fulltext index", "mysql", "options:\n  indexes: [{columns: [body], type: fulltext}]\n" + properties, {}},
      {"no text column", "mysql", "options:\n  indexes: [{columns: [name]}]\n" + properties, {}},
      {"postgresql", "pgsql", "options:\n  indexes: [{columns: [body]}]\n" + properties, {}},
      {"sqlite", "sqlite", "options:\n  indexes: [{columns: [body]}]\n" + properties, {}},
  };
  // The pgsql and sqlite cases index the same body column that is refused on mysql; there the
  // text-column map stays empty.
  RunIndexCases(cases);
}

// Every spelling of the PostgreSQL driver gets PostgreSQL's rules: passed
// as written, and as the commands pass it (normalised to "pgsql").
TEST(IndexRulesTest, EveryPostgresSpellingGetsThePostgresLimit) {
  // One byte over PostgreSQL's limit of 63.
  const std::string name64(64, 't');
  // Doubled braces are fmt's escape for literal ones, so the text reads options: {tableName:
  // ttt...}.
  const std::string schema = fmt::format("options: {{tableName: {}}}\n", name64);
  for (std::string_view driver : {"pgsql", "postgres", "postgresql"}) {
    SCOPED_TRACE(driver);
    // The loop runs each spelling twice, raw and normalised; for "pgsql" the two are the same
    // string.
    for (const std::string& given : {std::string(driver), schema::NormalizeDriver(driver)}) {
      // The message repeats the dialect as it was passed in, so the expected text uses `given`.
      // ElementsAre with one matcher also demands that nothing else is reported.
      EXPECT_THAT(testing::Validate({{"User", schema}}, given),
                  ElementsAre(fmt::format("[User] table name \"{}\" (64 chars) exceeds {} max identifier length (63)",
                                          name64, given)));
    }
  }
}

// Lengths are chosen around the limits, 64 on mysql and 63 on pgsql, so that each case trips just
// the names it is about. Generated names contain the table, here users, whose length is part of
// the sums below.
TEST(IndexRulesTest, IdentifierLengths) {
  // Exactly MySQL's limit, which passes, and one byte over PostgreSQL's.
  const std::string name64(64, 't');
  const std::string long_prop(65, 'p');     // a 65-byte column
  // The 65-byte key column is too long by itself, and so are the names built on it: 9 + 65 = 74
  // for fk_users_ and 10 + 65 = 75 for idx_users_. Such an association yields three errors.
  const std::string long_assoc(62, 'a');    // 62 + "_id" = 65
  // The key column has 59 bytes and fits, which leaves only the two derived names to complain
  // about.
  const std::string fk_assoc(56, 'f');      // fk_users_ + 59 = 68, idx_users_ + 59 = 69
  // The 48-byte column fits; only the generated name, at 10 + 48 + 7, goes over.
  const std::string unique_prop(48, 'u');   // idx_users_ + 48 + _unique = 65
  const std::string index_name(70, 'i');
  // In UTF-8 "é" takes two bytes, so 32 of them make 64 bytes but only 32 characters. Counting
  // characters would let this table name pass on postgres.
  std::string wide;
  for (int i = 0; i < 32; ++i) wide += "é";
  // The sqlite case makes the table, column, index name and derived names too long at once and
  // expects silence. The column: author_id case keeps the 62-letter property but has a 9-byte key,
  // and the names are built from the key, so nothing is too long. In the inverse-side case the
  // name that fails under an owning association gives no message.
  const IndexCase cases[] = {
      {"a 64-byte table name passes on mysql", "mysql", fmt::format("options: {{tableName: {}}}\n", name64), {}},
      {"and is too long on pgsql", "pgsql", fmt::format("options: {{tableName: {}}}\n", name64),
       {fmt::format("[User] table name \"{}\" (64 chars) exceeds pgsql max identifier length (63)", name64)}},
      {"lengths are counted in bytes", "postgres", fmt::format("options: {{tableName: {}}}\n", wide),
       {fmt::format("[User] table name \"{}\" (64 chars) exceeds postgres max identifier length (63)", wide)}},
      {"no length rules on sqlite", "sqlite",
       fmt::format("options:\n  tableName: {}\n  indexes: [{{columns: [{}], name: {}}}]\nproperties:\n  {}: {{type: "
                   "String, unique: true}}\n",
                   std::string(100, 't'), long_prop, index_name, long_prop),
       {}},
      {"a long column name", "mysql", fmt::format("properties:\n  {}: {{type: String}}\n", long_prop),
       {fmt::format("[User.{}] column name \"{}\" (65 chars) exceeds mysql max identifier length (64) — shorten the "
                    "property name or set a custom column via the `column:` override",
                    long_prop, long_prop)}},
      {"the foreign-key column of an owning association", "mysql",
       fmt::format("properties:\n  {}: {{type: Association, relation: ManyToOne, target: User}}\n", long_assoc),
       {fmt::format("[User.{0}] column name \"{0}_id\" (65 chars) exceeds mysql max identifier length (64) — shorten "
                    "the property name or set a custom column via the `column:` override",
                    long_assoc),
        fmt::format("[User.{0}] foreign key name \"fk_users_{0}_id\" exceeds mysql max identifier length (74 > 64)",
                    long_assoc),
        fmt::format("[User.{0}] FK index name \"idx_users_{0}_id\" exceeds mysql max identifier length (75 > 64)",
                    long_assoc)}},
      {"a key's column of its own is measured, and names the keys", "mysql",
       fmt::format("properties:\n  author: {{type: Association, relation: ManyToOne, target: User, column: {}_id}}\n",
                   long_assoc),
       {fmt::format("[User.author] column name \"{0}_id\" (65 chars) exceeds mysql max identifier length (64) — "
                    "shorten its `column:` override",
                    long_assoc),
        fmt::format("[User.author] foreign key name \"fk_users_{0}_id\" exceeds mysql max identifier length (74 > 64)",
                    long_assoc),
        fmt::format("[User.author] FK index name \"idx_users_{0}_id\" exceeds mysql max identifier length (75 > 64)",
                    long_assoc)}},
      {"a short column of its own passes however long the property", "mysql",
       fmt::format("properties:\n  {}: {{type: Association, relation: ManyToOne, target: User, column: author_id}}\n",
                   long_assoc),
       {}},
      {"foreign-key names", "mysql",
       fmt::format("properties:\n  {}: {{type: Association, relation: OneToOne, target: User}}\n", fk_assoc),
       {fmt::format("[User.{0}] foreign key name \"fk_users_{0}_id\" exceeds mysql max identifier length (68 > 64)",
                    fk_assoc),
        fmt::format("[User.{0}] FK index name \"idx_users_{0}_id\" exceeds mysql max identifier length (69 > 64)",
                    fk_assoc)}},
      {"no foreign key on the inverse side", "mysql",
       fmt::format("properties:\n  {}: {{type: Association, relation: OneToOne, target: User, mappedBy: x}}\n",
                   fk_assoc),
       {}},
      {"the index of a unique property", "mysql",
       fmt::format("properties:\n  {}: {{type: String, unique: true}}\n", unique_prop),
       {fmt::format("[User.{0}] unique index name \"idx_users_{0}_unique\" exceeds mysql max identifier length (65 > "
                    "64)",
                    unique_prop)}},
      {"an explicit index name", "mysql",
       fmt::format("options:\n  indexes: [{{columns: [email], name: {}}}]\nproperties:\n  email: {{type: String}}\n",
                   index_name),
       {fmt::format("[User] index name \"{}\" exceeds mysql max identifier length (70 > 64)", index_name)}},
      {"a unique constraint name", "pgsql",
       fmt::format("options:\n  unique: [{}]\nproperties:\n  {}: {{type: String}}\n", unique_prop, unique_prop),
       {fmt::format("[User] unique constraint name \"idx_users_{}_unique\" exceeds pgsql max identifier length (65 > "
                    "63)",
                    unique_prop)}},
  };
  RunIndexCases(cases);
}

// Covers CheckIndexTypesOnEngine, which reports on a property, so one index can lead to several
// messages with different property names.
TEST(IndexRulesTest, FulltextAndSpatialOnSqlite) {
  // The properties tit and bodyHtml are there for the text search: "title,body" contains tit but
  // not bodyHtml. The btree index on title must add nothing.
  const std::string schema =
      "options:\n  indexes:\n    - {columns: [title, body], type: fulltext}\n    - {columns: [title], type: btree}\n"
      "properties:\n  title: {type: String}\n  body: {type: Text}\n  tit: {type: String}\n  bodyHtml: {type: Text}\n";
  // In the spatial case area is found in both "area" and "area,x" and is reported twice, x only in
  // the second: three messages from two indexes. The mysql case reuses the first schema and
  // passes, as a fulltext index may cover the Text column body there.
  const IndexCase cases[] = {
      {"every property whose name is in the column text", "sqlite", schema,
       {"[User.title] index type \"fulltext\" is not supported on SQLite",
        "[User.body] index type \"fulltext\" is not supported on SQLite",
        "[User.tit] index type \"fulltext\" is not supported on SQLite"}},
      {"other dialects", "mysql", schema, {}},
      {"spatial, once per index", "sqlite",
       "options:\n  indexes:\n    - {columns: [area], type: spatial}\n    - {columns: [area, x], type: spatial}\n"
       "properties:\n  area: {type: Json}\n  x: {type: Int}\n",
       {"[User.area] index type \"spatial\" is not supported on SQLite",
        "[User.area] index type \"spatial\" is not supported on SQLite",
        "[User.x] index type \"spatial\" is not supported on SQLite"}},
  };
  RunIndexCases(cases);
}

}  // namespace
}  // namespace plivex::validation
