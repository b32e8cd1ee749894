// The PHP harness must reject what Laravel or a database would reject, or
// the golden files' runs through it prove nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generator/laravel/test_support.h"

namespace plivex::generator::laravel {
namespace {

std::string HarnessMigration(const std::string& up, const std::string& down = "") {
  return "<?php\n"
         "use Illuminate\\Database\\Migrations\\Migration;\n"
         "use Illuminate\\Database\\Schema\\Blueprint;\n"
         "use Illuminate\\Support\\Facades\\Schema;\n"
         "return new class extends Migration {\n"
         "    public function up(): void {\n" +
         up + "\n    }\n    public function down(): void {\n" + down + "\n    }\n};\n";
}

std::string Create(const std::string& table, const std::string& body) {
  return "Schema::create('" + table + "', function (Blueprint $table) {\n" + body + "\n});";
}

const std::string kUsers = HarnessMigration(Create("users", "$table->id(); $table->string('email', 100)->unique();"),
                                     "Schema::dropIfExists('users');");

TEST(HarnessTest, RejectsWhatLaravelOrTheDatabaseWould) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << "php is not installed";
  struct Case {
    std::string name;
    std::vector<std::string> files;  // run in this order
    std::string driver;
    std::string want;  // "" for success
  };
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plivex::testing::TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      std::string name = std::to_string(i + 1) + ".php";
      dir.Write({{name, c.files[i]}});
      paths.push_back(dir.Join(name));
    }
    EXPECT_EQ(test::RunHarness(*php, c.driver, paths), c.want);
  }
}

}  // namespace
}  // namespace plivex::generator::laravel
