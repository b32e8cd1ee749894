// The SQL files on the engines they are written for: every numbered file
// of two schema versions applied in order to a fresh database, all.sql
// compared with them through the engine's catalog, and the down lines,
// run in reverse file order, leaving no table.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "generator/sql/generate.h"
#include "generator/sql/test_support.h"
#include "testing/sql_engines.h"

namespace plivex::generator::sql {
namespace {

struct Target {
  std::string_view engine;
  std::string_view dialect;
};

std::string PrintTarget(const ::testing::TestParamInfo<Target>& info) { return std::string(info.param.dialect); }

class SqlOnEngine : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    if (auto why = testing::SqlEngineUnavailable(GetParam().engine)) GTEST_SKIP() << *why;
  }
};

bool Numbered(const SqlFile& file) { return file.file_name != "all.sql"; }

const SqlFile& AllSql(const std::vector<SqlFile>& files) { return files.back(); }

// The statements a file's down section comments out; notes to the reader
// ("-- (...)") are not statements.
std::string DownStatements(const SqlFile& file) {
  std::istringstream lines(file.content);
  std::string line;
  bool down = false;
  std::string out;
  while (std::getline(lines, line)) {
    if (line == "-- Down migration") {
      down = true;
    } else if (down && line.starts_with("-- ") && !line.starts_with("-- (")) {
      out += line.substr(3) + "\n";
    }
  }
  return out;
}

void Apply(testing::SqlDatabase& db, const std::vector<SqlFile>& files) {
  for (const SqlFile& file : files) {
    if (!Numbered(file)) continue;
    EXPECT_EQ(db.Run(file.content), "") << file.file_name << ":\n" << file.content;
  }
}

std::string CatalogOfAllSql(std::string_view engine, const std::vector<SqlFile>& files) {
  testing::SqlDatabase db(engine);
  EXPECT_EQ(db.Run(AllSql(files).content), "") << AllSql(files).content;
  return db.Catalog();
}

TEST_P(SqlOnEngine, ShopHistoryAppliesRollsBackAndMatchesAllSql) {
  const auto [engine, dialect] = GetParam();
  const schema::SchemaCollection v1 = test::LoadFixture("shop/v1");
  const schema::SchemaCollection v2 = test::LoadFixture("shop/v2");
  const lock::DiffResult diff = test::Diff(v1, v2);
  const lock::SnapshotMap previous = lock::BuildSnapshot(v1);
  const std::vector<SqlFile> first = GenerateSQL(v1, dialect, {});
  std::vector<std::string> names;
  for (const SqlFile& file : first) names.push_back(file.file_name);
  const std::vector<SqlFile> second =
      GenerateSQL(v2, dialect,
                  {.diff = &diff, .previous = &previous, .first_number = HighestFileNumber(names) + 1,
                   .files_table_made = true});

  testing::SqlDatabase db(engine);
  Apply(db, first);
  const std::string after_first = db.Catalog();
  EXPECT_NE(after_first, "");
  EXPECT_EQ(after_first, CatalogOfAllSql(engine, first));

  Apply(db, second);
  const std::string after_second = db.Catalog();
  EXPECT_NE(after_second, after_first);
  EXPECT_EQ(after_second, CatalogOfAllSql(engine, second));

  std::vector<const SqlFile*> every;
  for (const SqlFile& file : first) every.push_back(&file);
  for (const SqlFile& file : second) every.push_back(&file);
  std::ranges::reverse(every);
  for (const SqlFile* file : every) {
    if (!Numbered(*file)) continue;
    const std::string down = DownStatements(*file);
    if (!down.empty()) {
      EXPECT_EQ(db.Run(down), "") << file->file_name << ":\n" << down;
    }
  }
  EXPECT_EQ(db.Tables(), "");
}

TEST_P(SqlOnEngine, SecondRunFromScratchMatchesItsAllSql) {
  const auto [engine, dialect] = GetParam();
  const std::vector<SqlFile> files = GenerateSQL(test::LoadFixture("shop/v2"), dialect, {});
  testing::SqlDatabase db(engine);
  Apply(db, files);
  EXPECT_EQ(db.Catalog(), CatalogOfAllSql(engine, files));
}

// Unique flags turned on and off, and a unique column renamed then made
// plain: after each run the database equals its all.sql, index names
// included, and the flags hold for rows.
TEST_P(SqlOnEngine, UniqueFlagAltersMatchAllSql) {
  const auto [engine, dialect] = GetParam();
  const std::string head = "options:\n  timestamps: false\nproperties:\n";
  const std::string versions[] = {
      head + "  a: {type: String, length: 20, unique: true}\n  b: {type: String, length: 20}\n"
             "  c: {type: String, length: 20, unique: true}\n",
      head + "  a: {type: String, length: 20}\n  b: {type: String, length: 20, unique: true}\n"
             "  d: {type: String, length: 20, unique: true, renamedFrom: c}\n",
      head + "  a: {type: String, length: 20}\n  b: {type: String, length: 20, unique: true}\n"
             "  d: {type: String, length: 20}\n",
      // A unique column renamed alone: its index follows the column (SQLite,
      // which renames no index, makes it again).
      head + "  a: {type: String, length: 20}\n  e: {type: String, length: 20, unique: true, renamedFrom: b}\n"
             "  d: {type: String, length: 20}\n",
  };
  testing::SqlDatabase db(engine);
  schema::SchemaCollection previous;
  int next = 1;
  for (const std::string& version : versions) {
    SCOPED_TRACE(version);
    const schema::SchemaCollection current = test::Collection({{"Post", version}});
    const lock::DiffResult diff = test::Diff(previous, current);
    const lock::SnapshotMap snapshots = lock::BuildSnapshot(previous);
    const std::vector<SqlFile> files =
        previous.empty() ? GenerateSQL(current, dialect, {.first_number = next})
                         : GenerateSQL(current, dialect, {.diff = &diff, .previous = &snapshots, .first_number = next});
    next += static_cast<int>(files.size());
    Apply(db, files);
    EXPECT_EQ(db.Catalog(), CatalogOfAllSql(engine, files));
    previous = current;
  }
  EXPECT_EQ(db.Run("INSERT INTO posts (a, e, d) VALUES ('x', 'y', 'z');\n"
                   "INSERT INTO posts (a, e, d) VALUES ('x', 'w', 'z');"),
            "");
  EXPECT_NE(db.Run("INSERT INTO posts (a, e, d) VALUES ('v', 'y', 'u');"), "");
}

// Schemas removed together with the tables that refer to them (a pivot, a
// belongs-to key): each drop must come before that of the table it points at.
TEST_P(SqlOnEngine, RemovedTablesDropBeforeTheTablesTheyReferTo) {
  const auto [engine, dialect] = GetParam();
  const std::string plain = "properties:\n  name: {type: String, length: 40}\n";
  const schema::SchemaCollection v1 = test::Collection(
      {{"Tag", plain},
       {"Post", "properties:\n  tags: {type: Association, relation: ManyToMany, target: Tag}\n"},
       {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"},
       {"Review", "properties:\n  post: {type: Association, relation: ManyToOne, target: Post}\n"}});
  const schema::SchemaCollection v2 = test::Collection({{"Tag", plain}});
  const lock::DiffResult diff = test::Diff(v1, v2);
  const lock::SnapshotMap previous = lock::BuildSnapshot(v1);
  const std::vector<SqlFile> first = GenerateSQL(v1, dialect, {});
  const std::vector<SqlFile> second =
      GenerateSQL(v2, dialect, {.diff = &diff, .previous = &previous, .first_number = 10});
  testing::SqlDatabase db(engine);
  Apply(db, first);
  Apply(db, second);
  EXPECT_EQ(db.Tables(), "tags\n");
}

// A declared index on a key column is the key's own index, written once so
// that all.sql applies; a key with no onDelete refuses to delete a row that
// is still referred to, while a pivot's row goes with either end.
TEST_P(SqlOnEngine, KeyColumnIndexWrittenOnceAndDefaultDeleteActions) {
  const auto [engine, dialect] = GetParam();
  const std::string plain = "options:\n  timestamps: false\nproperties:\n  name: {type: String, length: 40}\n";
  const schema::SchemaCollection schemas = test::Collection(
      {{"User", plain},
       {"Tag", plain},
       {"Post",
        "options:\n  timestamps: false\n  indexes:\n    - {columns: [author_id]}\n    - {columns: [author]}\n"
        "properties:\n  author: {type: Association, relation: ManyToOne, target: User}\n"},
       {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\noptions:\n  timestamps: false\n"}});
  const std::vector<SqlFile> files = GenerateSQL(schemas, dialect, {});
  testing::SqlDatabase numbered(engine);
  Apply(numbered, files);
  testing::SqlDatabase db(engine);
  ASSERT_EQ(db.Run(AllSql(files).content), "") << AllSql(files).content;
  EXPECT_EQ(db.Catalog(), numbered.Catalog());

  ASSERT_EQ(db.Run("INSERT INTO users (id, name) VALUES (1, 'ann');\n"
                   "INSERT INTO tags (id, name) VALUES (1, 'red');\n"
                   "INSERT INTO posts (id, author_id) VALUES (1, 1);\n"
                   "INSERT INTO post_tag_pivot (post_id, tag_id) VALUES (1, 1);"),
            "");
  EXPECT_NE(db.Run("DELETE FROM users WHERE id = 1;"), "") << "a post still refers to the user";
  EXPECT_EQ(db.Run("DELETE FROM tags WHERE id = 1;"), "");
  EXPECT_EQ(db.Query("SELECT COUNT(*) FROM post_tag_pivot;"), "0\n");
  EXPECT_EQ(db.Run("DELETE FROM posts WHERE id = 1;\nDELETE FROM users WHERE id = 1;"), "");
}

// A column given another type or a shorter length while a row holds a
// value: a value the new column cannot hold stops the file on the engines
// that check lengths (never cut short), a value it can hold is converted,
// and the row keeps its value either way.
TEST_P(SqlOnEngine, RetypedColumnConvertsOrRefusesItsValue) {
  const auto [engine, dialect] = GetParam();
  struct Case {
    std::string name;
    std::string before;
    std::string after;
    std::string row;
    bool refused;  // by the engines that check a text's length
    std::string query;
    std::string want;
  };
  const std::string head = "options:\n  timestamps: false\nproperties:\n";
  const Case cases[] = {
      {"String shortened below a value", "  v: {type: String, length: 20}\n", "  v: {type: String, length: 5}\n",
       "INSERT INTO items (id, v) VALUES (1, 'abcdefghijkl');", true, "SELECT v FROM items;", "abcdefghijkl\n"},
      {"Text made a short String", "  v: {type: Text}\n", "  v: {type: String, length: 5}\n",
       "INSERT INTO items (id, v) VALUES (1, 'abcdefghijkl');", true, "SELECT v FROM items;", "abcdefghijkl\n"},
      {"String shortened above every value", "  v: {type: String, length: 20}\n",
       "  v: {type: String, length: 5}\n", "INSERT INTO items (id, v) VALUES (1, 'abc');", false,
       "SELECT v FROM items;", "abc\n"},
      {"Boolean made a TinyInt", "  v: {type: Boolean}\n", "  v: {type: TinyInt}\n",
       "INSERT INTO items (id, v) VALUES (1, TRUE);", false, "SELECT v FROM items;", "1\n"},
      {"Boolean made a BigInt", "  v: {type: Boolean}\n", "  v: {type: BigInt}\n",
       "INSERT INTO items (id, v) VALUES (1, TRUE);", false, "SELECT v FROM items;", "1\n"},
      {"TinyInt made a Boolean", "  v: {type: TinyInt}\n", "  v: {type: Boolean}\n",
       "INSERT INTO items (id, v) VALUES (1, 1);", false, "SELECT COUNT(*) FROM items WHERE v = TRUE;", "1\n"},
      {"Int made a String", "  v: {type: Int}\n", "  v: {type: String, length: 5}\n",
       "INSERT INTO items (id, v) VALUES (1, 42);", false, "SELECT v FROM items;", "42\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const schema::SchemaCollection v1 = test::Collection({{"Item", head + c.before}});
    const schema::SchemaCollection v2 = test::Collection({{"Item", head + c.after}});
    const lock::DiffResult diff = test::Diff(v1, v2);
    const lock::SnapshotMap previous = lock::BuildSnapshot(v1);
    testing::SqlDatabase db(engine);
    Apply(db, GenerateSQL(v1, dialect, {}));
    ASSERT_EQ(db.Run(c.row), "");
    std::string errors;
    for (const SqlFile& file : GenerateSQL(v2, dialect, {.diff = &diff, .previous = &previous, .first_number = 10})) {
      if (Numbered(file)) errors += db.Run(file.content);
    }
    const bool checks_lengths = engine != "sqlite";
    EXPECT_EQ(!errors.empty(), c.refused && checks_lengths) << errors;
    EXPECT_EQ(db.Query(c.query), c.want);
  }
}

// The checks above mean something only if a refused statement is reported.
TEST_P(SqlOnEngine, RefusedStatementIsReported) {
  testing::SqlDatabase db(GetParam().engine);
  EXPECT_EQ(db.Run("CREATE TABLE t (a INTEGER);"), "");
  EXPECT_NE(db.Run("CREATE TABLE t (a INTEGER);"), "");
  EXPECT_NE(db.Run("INSERT INTO missing VALUES (1);"), "");
  EXPECT_EQ(db.Tables(), "t\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, SqlOnEngine,
                         ::testing::Values(Target{"sqlite", "sqlite"}, Target{"mysql", "mysql"},
                                           Target{"pgsql", "postgresql"}, Target{"pgsql", "pgsql"}),
                         PrintTarget);

}  // namespace
}  // namespace plivex::generator::sql
