// The Go target's migrations on the engines they are written for: a fresh
// database takes every numbered up file in order (and again, as the files
// promise), the down files in reverse leave no table, and the statements
// of migrations.go, read back from its string literals, apply the same way.
// The fixture has every column type, pivots, a translation table, keys to
// integer and string ids, and defaults with quotes and backslashes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "generator/golang/format/format.h"
#include "generator/golang/generate.h"
#include "generator/golang/test_support.h"
#include "testing/sql_engines.h"

namespace plivex::generator::golang {
namespace {

using test::PrintTarget;
using test::Target;

// Gives eight tables, the number that the file and statement counts in the tests below rely on.
schema::SchemaCollection Fixture() { return test::LoadDir(std::string(PLIVEX_TESTDATA) + "/migrations"); }

// Sets no directory but the one for migrations, so the result holds migration files and nothing
// else.
std::vector<GeneratedFile> Migrations(std::string_view database, std::string_view style) {
  GoGenerateOptions options;
  options.dialect = dialect::GoTargetDialect(database);
  options.migration_style = style;
  options.migrations_dir = "db/migrations";
  return Generate(Fixture(), options);
}

// The elements of `var Migrations = []string{...}`: raw strings and quoted
// strings joined by "+", elements ended by ",".
std::vector<std::string> InlineStatements(std::string_view go) {
  std::vector<std::string> out;
  std::size_t at = go.find("[]string{");
  if (at == std::string_view::npos) return out;
  // Steps over the nine characters of "[]string{" to the first element.
  at += 9;
  std::string current;
  // Tells whether a literal was read since the last comma. After a trailing comma the closing
  // brace finds it false and adds no empty statement.
  bool open = false;
  while (at < go.size()) {
    const char c = go[at];
    // A raw string has no escapes, so the next backtick ends it. Taking the literal in one step
    // keeps commas and braces inside the SQL from being read as the end of an element. Text is
    // appended to `current`, so the pieces of a "+" chain join up: `a` + "`" + `b` gives a, a
    // backtick and b.
    if (c == '`') {
      const std::size_t end = go.find('`', at + 1);
      current += go.substr(at + 1, end - at - 1);
      open = true;
      at = end + 1;
    } else if (c == '"') {
      for (++at; go[at] != '"'; ++at) {
        if (go[at] == '\\') ++at;
        current += go[at];
      }
      open = true;
      ++at;
    } else if (c == ',' || c == '}') {
      if (open) out.push_back(std::move(current));
      current.clear();
      open = false;
      if (c == '}') break;
      ++at;
    } else {
      ++at;
    }
  }
  return out;
}

// Reads the bytes as unsigned, so that one above 0x7f still gives two digits. "it" becomes "6974".
std::string Hex(std::string_view text) {
  std::string out;
  for (unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

// The stored default of a text column, as hex, after a row that leaves it out.
std::string MottoDefault(testing::SqlDatabase& db, std::string_view engine) {
  // MySQL and MariaDB, which both run under the engine name "mysql", quote names with backticks;
  // the others take double quotes.
  const std::string table = engine == "mysql" ? "`teams`" : "\"teams\"";
  // Leaves motto out, so the engine fills in the default it stored. The row stays in the table
  // with id t1, so this can run once per database.
  EXPECT_EQ(db.Run(fmt::format("INSERT INTO {} (id, name) VALUES ('t1', 'n');", table)), "");
  // Asking for hex keeps the client's own escaping of quotes and backslashes out of the result.
  // PostgreSQL gets there through the bytes of the text, which convert_to supplies.
  std::string hex = db.Query(engine == "pgsql" ? "SELECT encode(convert_to(motto, 'UTF8'), 'hex') FROM teams;"
                                               : "SELECT hex(motto) FROM teams;");
  // hex() in MySQL and SQLite gives upper-case digits, while Hex writes lower-case ones.
  std::ranges::transform(hex, hex.begin(), [](unsigned char c) { return std::tolower(c); });
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return hex;
}

// Must equal the default of motto in the fixture. The single quote has to be escaped in SQL, and
// the backslash is an escape character in MySQL strings but by default not in PostgreSQL ones, so
// the two need different statements for one stored value.
constexpr std::string_view kMotto = "it's a \"team\" with a back\\slash";

// The tables of the fixture, in byte order.
constexpr std::string_view kTables =
    "odd`na\"me\npost_tag_pivot\npost_translations\nposts\ntags\nteam_user_pivot\nteams\nusers\n";

// The engine's table list in byte order, whatever its collation.
std::string Tables(testing::SqlDatabase& db) {
  std::vector<std::string> names;
  std::string text = db.Tables();
  for (std::size_t start = 0; start < text.size();) {
    // For a last line without a newline this is npos: substr then takes the rest, and start moves
    // to the end, which stops the loop.
    const std::size_t end = text.find('\n', start);
    names.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  std::ranges::sort(names);
  std::string out;
  for (const std::string& name : names) out += name + "\n";
  return out;
}

// The parameter pairs the engine the SQL runs on with the database name given to the generator.
class MigrationsOnEngine : public ::testing::TestWithParam<Target> {
 protected:
  // A skip here also keeps the test body from running, so a machine without the engine reports a
  // skip and not a failure.
  void SetUp() override {
    if (auto why = testing::SqlEngineUnavailable(GetParam().engine)) GTEST_SKIP() << *why;
  }
};

TEST_P(MigrationsOnEngine, NumberedFilesApplyAndRollBack) {
  const auto [engine, database] = GetParam();
  const std::vector<GeneratedFile> files = Migrations(database, "numbered_files");
  std::vector<const GeneratedFile*> ups;
  std::vector<const GeneratedFile*> downs;
  // The pointers refer into `files`, which has to stay alive and unchanged while they are used. A
  // path without the .up.sql ending counts as a down file.
  for (const GeneratedFile& file : files) (file.path.ends_with(".up.sql") ? ups : downs).push_back(&file);
  // One up file for each of the eight tables, translation and pivot tables included.
  ASSERT_EQ(ups.size(), 8u);
  ASSERT_EQ(downs.size(), ups.size());

  testing::SqlDatabase db(engine);
  // The second round runs the same files over existing tables, which succeeds only if their
  // statements tolerate what is already there.
  for (int round = 0; round < 2; ++round) {
    for (const GeneratedFile* file : ups) EXPECT_EQ(db.Run(file->content), "") << file->path << "\n" << file->content;
  }
  EXPECT_EQ(Tables(db), kTables);
  EXPECT_EQ(MottoDefault(db, engine), Hex(kMotto));
  // A table can be dropped only once no other table's key refers to it, so the last one created
  // goes first.
  std::ranges::reverse(downs);
  for (const GeneratedFile* file : downs) EXPECT_EQ(db.Run(file->content), "") << file->path;
  EXPECT_EQ(db.Tables(), "");
}

TEST_P(MigrationsOnEngine, InlineStatementsApply) {
  const auto [engine, database] = GetParam();
  const std::vector<GeneratedFile> files = Migrations(database, "inline");
  ASSERT_EQ(files.size(), 1u);
  // As the writer puts it on disk.
  Result<std::string> go = format::Format(files[0].content);
  ASSERT_TRUE(go.has_value()) << go.error().message();
  // Reads the statements back from formatted Go text, so the check covers the literals as Go
  // source and not just the SQL put into them.
  const std::vector<std::string> stmts = InlineStatements(*go);
  ASSERT_EQ(stmts.size(), 8u) << *go;

  testing::SqlDatabase db(engine);
  // One element holds one table's migration, and they run in slice order because later tables
  // refer to earlier ones.
  for (const std::string& stmt : stmts) EXPECT_EQ(db.Run(stmt), "") << stmt;
  EXPECT_EQ(Tables(db), kTables);
  EXPECT_EQ(MottoDefault(db, engine), Hex(kMotto));
}

// Tables that reference each other, and one that waits for the cycle.
TEST_P(MigrationsOnEngine, KeysOfACycleApplyAndRollBack) {
  // Alpha and Beta refer to each other, so neither order of creation lets both keys be part of
  // CREATE TABLE: one has to be added once the other table exists. Aardvark sorts first by name
  // but refers to Beta, so going by name alone would create it too early.
  const auto [engine, database] = GetParam();
  schema::SchemaCollection schemas;
  for (auto [name, target] : {std::pair{"Alpha", "Beta"}, std::pair{"Beta", "Alpha"}, std::pair{"Aardvark", "Beta"}}) {
    test::Add(schemas, name,
              fmt::format("properties:\n  link:\n    type: Association\n    relation: ManyToOne\n    target: {}\n"
                          "    nullable: true\n",
                          target));
  }
  for (std::string_view style : {"numbered_files", "inline"}) {
    SCOPED_TRACE(style);
    GoGenerateOptions options;
    options.dialect = dialect::GoTargetDialect(database);
    options.migration_style = style;
    options.migrations_dir = "m";
    const std::vector<GeneratedFile> files = Generate(schemas, options);
    testing::SqlDatabase db(engine);
    if (style == "inline") {
      ASSERT_EQ(files.size(), 1u);
      for (const std::string& stmt : InlineStatements(files[0].content)) EXPECT_EQ(db.Run(stmt), "") << stmt;
      EXPECT_EQ(Tables(db), "aardvarks\nalphas\nbetas\n");
      // The inline form holds up statements only, so there is nothing to roll back.
      continue;
    }
    std::vector<const GeneratedFile*> downs;
    for (const GeneratedFile& file : files) {
      if (file.path.ends_with(".down.sql")) {
        downs.push_back(&file);
      } else {
        // Runs the up files in the order Generate returned them, which is the order under test.
        EXPECT_EQ(db.Run(file.content), "") << file.path << "\n" << file.content;
      }
    }
    EXPECT_EQ(Tables(db), "aardvarks\nalphas\nbetas\n");
    // Besides the usual reverse order, the cycle matters here: a key between Alpha and Beta must
    // not block the drop of the first of them.
    std::ranges::reverse(downs);
    for (const GeneratedFile* file : downs) EXPECT_EQ(db.Run(file->content), "") << file->path << "\n" << file->content;
    EXPECT_EQ(db.Tables(), "");
  }
}

// SQLite is left out because the tests above count eight up files with as many down files, or one
// inline file, while the SQLite test below expects eight files in total.
INSTANTIATE_TEST_SUITE_P(Engines, MigrationsOnEngine,
                         ::testing::Values(Target{"mysql", "mysql"}, Target{"mysql", "mariadb"},
                                           Target{"pgsql", "postgres"}),
                         PrintTarget);

// A to-one key marked unique holds one row per target on every engine the
// Go target writes migrations for.
class UniqueKeyOnEngine : public MigrationsOnEngine {};

// Looks at the rule twice: in the catalog, where the unique index must exist under its name, and
// in behaviour, where a second profile for team 1 must fail.
TEST_P(UniqueKeyOnEngine, SecondRowForTheSameTargetIsRefused) {
  const auto [engine, database] = GetParam();
  schema::SchemaCollection schemas;
  test::Add(schemas, "Team", "");
  test::Add(schemas, "Profile",
            "properties:\n  team: {type: Association, relation: OneToOne, target: Team, unique: true}\n");
  GoGenerateOptions options;
  options.dialect = dialect::GoTargetDialect(database);
  options.migration_style = "numbered_files";
  options.migrations_dir = "m";
  testing::SqlDatabase db(engine);
  for (const GeneratedFile& file : Generate(schemas, options)) {
    // Skips the down files by their ending, so the loop also serves a target whose files come
    // without that ending.
    if (file.path.ends_with(".down.sql")) continue;
    EXPECT_EQ(db.Run(file.content), "") << file.path << "\n" << file.content;
  }
  // The index name is built from table and column: profiles and team_id give
  // idx_profiles_team_id_unique.
  EXPECT_NE(db.Catalog().find("profiles index idx_profiles_team_id_unique unique\n"), std::string::npos)
      << db.Catalog();
  // The team has to be inserted first for the profile's key to have a target. An empty result
  // means success, so the check after it expects some error text.
  EXPECT_EQ(db.Run("INSERT INTO teams (id) VALUES (1);\nINSERT INTO profiles (team_id) VALUES (1);"), "");
  EXPECT_NE(db.Run("INSERT INTO profiles (team_id) VALUES (1);"), "");
}

// SQLite takes part here, since the test counts no files and passes over the down files.
INSTANTIATE_TEST_SUITE_P(Engines, UniqueKeyOnEngine,
                         ::testing::Values(Target{"mysql", "mysql"}, Target{"mysql", "mariadb"},
                                           Target{"pgsql", "postgres"}, Target{"sqlite", "sqlite"}),
                         PrintTarget);

// Asks for the inline style and still gets eight SQL files, one per table, so the style does not
// gather SQLite's migrations into one Go file. They run twice to show that applying them again
// does no harm.
TEST(SQLiteMigrationsOnEngine, FilesApplyToAFreshFileTwice) {
  if (auto why = testing::SqlEngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  const std::vector<GeneratedFile> files = Migrations("sqlite", "inline");
  ASSERT_EQ(files.size(), 8u);
  testing::SqlDatabase db("sqlite");
  for (int round = 0; round < 2; ++round) {
    for (const GeneratedFile& file : files) EXPECT_EQ(db.Run(file.content), "") << file.path << "\n" << file.content;
  }
  EXPECT_EQ(Tables(db), kTables);
  EXPECT_EQ(MottoDefault(db, "sqlite"), Hex(kMotto));
}

}  // namespace
}  // namespace plivex::generator::golang
