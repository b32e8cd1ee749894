// The PHP harness must reject what Laravel or a database would reject, or
// the golden files' runs through it prove nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "generator/laravel/test_support.h"

namespace plivex::generator::laravel {
namespace {

// Wraps the given PHP statements in a file that returns an anonymous migration class. Having no
// class name, the same text can be loaded twice, as the "table created twice" case does with
// kUsers. Both bodies are pasted in as they are, so the caller supplies complete statements with
// their semicolons; an empty down leaves a down() that does nothing.
std::string HarnessMigration(const std::string& up, const std::string& down = "") {
  return "<?php\n"
         "use Illuminate\\Database\\Migrations\\Migration;\n"
         "use Illuminate\\Database\\Schema\\Blueprint;\n"
         "use Illuminate\\Support\\Facades\\Schema;\n"
         "return new class extends Migration {\n"
         "    public function up(): void {\n" +
         up + "\n    }\n    public function down(): void {\n" + down + "\n    }\n};\n";
}

// Gives one complete Schema::create statement, ready to be a body for HarnessMigration. The table
// name goes between single quotes without escaping, so it must hold no quote or backslash. The
// closure has no use clause and sees only $table, which is what makes $driver undefined in the
// "undefined variable" case.
std::string Create(const std::string& table, const std::string& body) {
  return "Schema::create('" + table + "', function (Blueprint $table) {\n" + body + "\n});";
}

// The parent table for the foreign key cases. Its id() column is a bigint unsigned, so a matching
// user_id has to be an unsignedBigInteger; the "key of another type" case uses unsignedInteger to
// break exactly that. Changing the id or the table name here changes the messages expected below.
const std::string kUsers = HarnessMigration(Create("users", "$table->id(); $table->string('email', 100)->unique();"),
                                     "Schema::dropIfExists('users');");

// Writes the migrations of each case to disk, runs all cases in one batch and compares each result
// with the full expected text. A reworded harness message therefore has to be changed here too.
TEST(HarnessTest, RejectsWhatLaravelOrTheDatabaseWould) {
  std::optional<std::string> php = test::FindPhp();
  // GTEST_SKIP returns from the test, so php is dereferenced below only when it holds a value.
  if (!php) GTEST_SKIP() << plivex::testing::MissingTool("php is not installed");
  struct Case {
    std::string name;
    // File contents, not paths: the first is written as 1.php, the second as 2.php.
    std::vector<std::string> files;  // run in this order
    std::string driver;
    // The whole result, compared for equality, including the file name and method in front and the
    // newline at the end.
    std::string want;  // "" for success
  };
  // Where a case needs the users table, kUsers comes first and the error is expected from 2.php;
  // "key to a table not created yet" reverses the two, so 1.php fails. In "identifier too long"
  // the table name of 60 bytes fits, but "_code_index" adds 11, and 71 exceeds the limit of 64.
  // The last case throws unless the driver name is sqlite, so its empty result proves that the
  // run's driver reaches the migration.
  const std::vector<Case> cases = {
      {"valid", {kUsers}, "mysql", ""},
      {"unknown method",
       {HarnessMigration(Create("t", "$table->id(); $table->bogus('x');"))},
       "mysql",
       "1.php up(): Blueprint::bogus is not a method the migrations may call\n"},
      {"unknown modifier",
       {HarnessMigration(Create("t", "$table->string('x')->sparkly();"))},
       "mysql",
       "1.php up(): ColumnDefinition::sparkly is not a column modifier\n"},
      {"too few arguments",
       {HarnessMigration(Create("t", "$table->enum('x');"))},
       "mysql",
       "1.php up(): $table->enum: takes 2 argument(s), got 1\n"},
      {"too many arguments",
       {HarnessMigration(Create("t", "$table->string('x', 10, 20);"))},
       "mysql",
       "1.php up(): $table->string: takes 1 to 2 argument(s), got 3\n"},
      {"wrong argument type",
       {HarnessMigration(Create("t", "$table->string('x', '10');"))},
       "mysql",
       "1.php up(): $table->string: argument 2 must be int, got string\n"},
      {"array default",
       {HarnessMigration(Create("t", "$table->json('x')->default(['a']);"))},
       "mysql",
       "1.php up(): ->default: argument 1 must be default, got array\n"},
      {"undefined variable",
       {HarnessMigration(Create("t", "if ($driver === 'sqlite') { $table->id(); }"))},
       "mysql",
       "1.php up(): Undefined variable $driver\n"},
      {"key to a table not created yet",
       {HarnessMigration(Create("posts",
                         "$table->id(); $table->unsignedBigInteger('user_id');"
                         " $table->foreign('user_id')->references('id')->on('users');")),
        kUsers},
       "mysql",
       "1.php up(): foreign key of table \"posts\" refers to table \"users\", which does not exist (yet)\n"},
      {"key of another type",
       {kUsers, HarnessMigration(Create("posts",
                                 "$table->id(); $table->unsignedInteger('user_id');"
                                 " $table->foreign('user_id')->references('id')->on('users');"))},
       "mysql",
       "2.php up(): foreign key posts.user_id (int unsigned) refers to users.id (bigint unsigned) of another type\n"},
      {"key on a missing column",
       {kUsers,
        HarnessMigration(Create("posts", "$table->id(); $table->foreign('user_id')->references('id')->on('users');"))},
       "mysql",
       "2.php up(): foreign key names column \"user_id\", which table \"posts\" does not have\n"},
      {"referenced table dropped first",
       {kUsers, HarnessMigration(Create("posts",
                                 "$table->id(); $table->unsignedBigInteger('user_id');"
                                 " $table->foreign('user_id')->references('id')->on('users');"),
                          "Schema::dropIfExists('users');")},
       "mysql",
       "2.php down(): cannot drop table \"users\": foreign key \"posts_user_id_foreign\" of table \"posts\" refers to "
       "it\n"},
      {"identifier too long",
       {HarnessMigration(Create(std::string(60, 't'), "$table->string('code'); $table->index('code');"))},
       "mysql",
       "1.php up(): index name \"" + std::string(60, 't') + "_code_index\" is 71 bytes long; MySQL allows 64\n"},
      {"two primary keys",
       {HarnessMigration(Create("t", "$table->id(); $table->string('c'); $table->primary(['c']);"))},
       "mysql",
       "1.php up(): table \"t\" gets a second primary key (c)\n"},
      {"table created twice", {kUsers, kUsers}, "mysql", "2.php up(): table \"users\" already exists\n"},
      {"dropping an unknown key",
       {kUsers,
        HarnessMigration("Schema::table('users', function (Blueprint $table) { $table->dropForeign(['x_id']); });")},
       "mysql",
       "2.php up(): cannot drop foreign key \"users_x_id_foreign\" of table \"users\": it does not exist\n"},
      {"unknown builder method",
       {HarnessMigration("Schema::hasForeignKey('users', 'x');")},
       "mysql",
       "1.php up(): Schema::hasForeignKey is not a method the migrations may call\n"},
      {"bad referential action",
       {kUsers, HarnessMigration(Create("posts",
                                 "$table->id(); $table->unsignedBigInteger('user_id');"
                                 " $table->foreign('user_id')->references('id')->on('users')->onDelete('explode');"))},
       "mysql",
       "2.php up(): ->onDelete('explode'): not a referential action\n"},
      {"set null on a required column",
       {kUsers, HarnessMigration(Create("posts",
                                 "$table->id(); $table->unsignedBigInteger('user_id');"
                                 " $table->foreign('user_id')->references('id')->on('users')->onDelete('SET NULL');"))},
       "mysql",
       "2.php up(): foreign key posts.user_id sets null on delete, but the column is not nullable\n"},
      {"driver seen by the migration",
       {HarnessMigration("if (Schema::connection('x')->getConnection()->getDriverName() !== 'sqlite') {"
                  " throw new RuntimeException('not sqlite'); }")},
       "sqlite",
       ""},
  };
  // One directory a case: the messages name the files 1.php, 2.php, ...
  std::list<plivex::testing::TempDir> dirs;
  // Filled in the order of cases, so that a result can be matched to its case by index.
  std::vector<test::HarnessRun> runs;
  for (const Case& c : cases) {
    const plivex::testing::TempDir& dir = dirs.emplace_back();
    // This reference is good only within the iteration, since the next emplace_back may reallocate
    // the vector.
    test::HarnessRun& run = runs.emplace_back(test::HarnessRun{c.driver, {}});
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      // Index 0 becomes 1.php and index 1 becomes 2.php, the names that the expected messages
      // begin with.
      std::string name = std::to_string(i + 1) + ".php";
      dir.Write({{name, c.files[i]}});
      run.files.push_back(dir.Join(name));
    }
  }
  const std::vector<std::string> results = test::RunHarnessBatch(*php, runs);
  // EXPECT_EQ carries on after a mismatch, so one run reports every failing case by name.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(results[i], cases[i].want) << cases[i].name;
}

// Many files and runs share one PHP start; each must still be judged on its
// own, as a PHP start of its own would judge it: one file's declarations do
// not clash with another's, and a fatal error ends only its own item.
TEST(HarnessTest, BatchesJudgeEachFileAndRunOnItsOwn) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << plivex::testing::MissingTool("php is not installed");
  plivex::testing::TempDir dir;
  // Written to two files below. Loaded side by side in one PHP process, the second helper() would
  // be a fatal redeclaration, yet both files must pass.
  const std::string function = "<?php\nfunction helper() {}\n";
  // twice.php clashes with itself and so is wrong even when judged alone. not_a_migration.php is
  // valid PHP that returns 1; only the harness run can object to it.
  dir.Write({{"valid.php", kUsers},
             {"syntax.php", "<?php\nreturn 1 +;\n"},
             {"twice.php", "<?php\nfunction f() {}\nfunction f() {}\n"},
             {"one.php", function},
             {"other.php", function},
             {"not_a_migration.php", "<?php\nreturn 1;\n"}});
  struct LintCase {
    std::string file;
    std::string error;  // in the message; "" for a valid file
  };
  // The two broken files stand before one.php and other.php, so the batch has to carry on after a
  // fatal error to report those as valid.
  const std::vector<LintCase> lints = {{"valid.php", ""},
                                       {"syntax.php", "syntax error"},
                                       {"twice.php", "Cannot redeclare f()"},
                                       {"one.php", ""},
                                       {"other.php", ""}};
  std::vector<std::string> paths;
  for (const LintCase& c : lints) paths.push_back(dir.Join(c.file));
  const std::vector<std::string> linted = test::PhpLintBatch(*php, paths);
  // Stops the test before the loop could index past the end of a short result.
  ASSERT_EQ(linted.size(), lints.size());
  for (std::size_t i = 0; i < lints.size(); ++i) {
    // Valid files need their own check: HasSubstr with an empty string matches any text, so an
    // unexpected error would go unnoticed.
    if (lints[i].error.empty()) {
      EXPECT_EQ(linted[i], "") << lints[i].file;
    } else {
      EXPECT_THAT(linted[i], ::testing::HasSubstr(lints[i].error)) << lints[i].file;
    }
  }

  // valid.php runs first and again last, with three failing runs between them, so a failure that
  // ended the batch or spoiled later runs would show in the last result.
  const std::vector<test::HarnessRun> runs = {{"mysql", {dir.Join("valid.php")}},
                                              {"mysql", {dir.Join("syntax.php")}},
                                              {"mysql", {dir.Join("twice.php")}},
                                              {"sqlite", {dir.Join("not_a_migration.php")}},
                                              {"pgsql", {dir.Join("valid.php")}}};
  const std::vector<std::string> results = test::RunHarnessBatch(*php, runs);
  ASSERT_EQ(results.size(), runs.size());
  EXPECT_EQ(results[0], "");
  // Only the start is fixed, as the rest of the message is PHP's own wording. The prefix is the
  // bare file name, although the run was given the joined path.
  EXPECT_THAT(results[1], ::testing::StartsWith("syntax.php: syntax error"));
  EXPECT_THAT(results[2], ::testing::HasSubstr("Cannot redeclare f()"));
  // This text comes from the harness itself, not from PHP, so it can be compared in full.
  EXPECT_EQ(results[3], "not_a_migration.php: the file does not return a Migration\n");
  EXPECT_EQ(results[4], "");
}

}  // namespace
}  // namespace plivex::generator::laravel
