// Go targets with sqlc query files and Bun repositories through the built
// program: which files come and what the run says about schemas left
// without a repository; then, on each engine, every query of every sqlc
// file prepares (and, but for the inserts, runs with NULL parameters)
// against the tables of the target's own migrations from the same run.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace {

// `laravel`: also a Laravel migrations entry.
std::string Config(std::string_view driver, bool laravel = false) {
  return fmt::format(R"(connections:
  default:
    driver: {0}
    migrations:{1}
      - type: sql
        path: database/sql
default: default
codegen:
  go:
    - name: api
      enable: true
      rootPath: api
      modulePath: shop/app
      database: {0}
      migrationStyle: numbered_files
      migrations:
        outputPath: db/migrations
      domain:
        outputPath: internal/domain
      sqlc:
        outputPath: db/queries
      repo:
        outputPath: internal/repo
)",
                     driver,
                     laravel ? "\n      - type: laravel\n        path: database/migrations\n"
                               "        stableTimestamps: true"
                             : "");
}

// Keys of every kind, soft deletion, timestamps off, a translatable
// property, a foreign key under a column name of its own, a pivot, and a
// table whose every column has a default.
testing::FileTree Shop(std::string_view driver) {
  return {
      {"plivex.yaml", Config(driver)},
      {"schemas/User.yaml",
       "options:\n  id: Uuid\nproperties:\n  name:\n    type: String\n  email:\n    type: Email\n    unique: true\n"},
      {"schemas/Post.yaml",
       "options:\n  softDelete: true\nproperties:\n  title:\n    type: String\n    translatable: true\n"
       "  slug:\n    type: String\n  views:\n    type: Int\n    default: 0\n"
       "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
       "  editor:\n    type: Association\n    relation: ManyToOne\n    target: User\n    nullable: true\n"
       "  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n    joinTable: post_tags\n"},
      {"schemas/Tag.yaml", "options:\n  timestamps: false\nproperties:\n  name:\n    type: String\n"},
      {"schemas/PostTag.yaml", "kind: pivot\npivotFor: [Post, Tag]\n"},
      {"schemas/Code.yaml",
       "options:\n  id: false\n  primaryKey: [code]\nproperties:\n  code:\n    type: String\n    length: 32\n"},
      {"schemas/Bare.yaml", "properties: {}\n"},
  };
}

struct Statement {
  std::string name;
  std::string sql;
};

// The statements of an sqlc file: what follows each "-- name:" line up to
// the first ";" at a line end.
std::vector<Statement> Statements(const std::string& text) {
  std::vector<Statement> out;
  std::size_t at = 0;
  while ((at = text.find("-- name: ", at)) != std::string::npos) {
    const std::size_t line_end = text.find('\n', at);
    const std::size_t end = text.find(";\n", line_end);
    out.push_back({text.substr(at + 9, line_end - at - 9), text.substr(line_end + 1, end - line_end)});
    at = end;
  }
  return out;
}

TEST(GoRepoSqlc, FilesAndTheSchemasLeftWithoutARepository) {
  Project project(Shop("sqlite"));
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Go [api]: schema \"Code\" has no id key, no repository written\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("skipped, not available yet"), std::string::npos) << result.out;
  EXPECT_EQ(project.List("api/db/queries"), (std::vector<std::string>{"bare.sql", "code.sql", "post.sql",
                                                                      "post_tag.sql", "tag.sql", "user.sql"}));
  EXPECT_EQ(project.List("api/internal/repo"),
            (std::vector<std::string>{"bare_repo.go", "errors.go", "post_repo.go", "tag_repo.go", "user_repo.go"}));
  const std::string post = project.Read("api/internal/repo/post_repo.go");
  EXPECT_NE(post.find("\t\"shop/app/internal/domain\"\n"), std::string::npos) << post;
  EXPECT_NE(post.find("func (r *PostRepo) Get(ctx context.Context, id int64) (*domain.PostBase, error) {\n"),
            std::string::npos)
      << post;
}

class GoSqlcOnEngine : public ::testing::TestWithParam<std::string_view> {
 protected:
  void SetUp() override {
    if (auto why = testing::SqlEngineUnavailable(GetParam())) GTEST_SKIP() << *why;
  }
};

TEST_P(GoSqlcOnEngine, EveryQueryPreparesAgainstTheRunsTables) {
  const std::string_view engine = GetParam();
  Project project(Shop(engine));
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  testing::SqlDatabase db(engine);
  // The numbered files in name order: SQLite's, or the up files of the others.
  for (const std::string& file : project.List("api/db/migrations")) {
    if (engine != "sqlite" && !file.ends_with(".up.sql")) continue;
    const std::string text = project.Read("api/db/migrations/" + file);
    ASSERT_EQ(db.Run(text), "") << file << ":\n" << text;
  }
  const std::vector<std::string> files = project.List("api/db/queries");
  ASSERT_FALSE(files.empty());
  for (const std::string& file : files) {
    const std::string text = project.Read("api/db/queries/" + file);
    const std::vector<Statement> statements = Statements(text);
    EXPECT_FALSE(statements.empty()) << file;
    for (const Statement& statement : statements) {
      // Inserts are only prepared: their parameters would all be NULL.
      const std::string script = db.PrepareScript(statement.sql, !statement.sql.starts_with("INSERT"));
      EXPECT_EQ(db.Run(script), "") << file << " " << statement.name << ":\n" << script;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, GoSqlcOnEngine, ::testing::Values("sqlite", "mysql", "pgsql"),
                         [](const auto& info) { return std::string(info.param); });

// A Go service beside a Laravel application: a pivot schema's table is the
// join table the Laravel migrations create, under the same name in the Go
// migrations and queries; the migrations run through Laravel on the engine,
// and the pivot's queries prepare against the database they made (against
// the connection's own SQL files where PHP cannot run them).
testing::FileTree BesideLaravel(std::string_view driver) {
  return {
      {"plivex.yaml", Config(driver, true)},
      {"schemas/Client.yaml",
       "properties:\n  name:\n    type: String\n"
       "  customers:\n    type: Association\n    relation: ManyToMany\n    target: Customer\n"},
      {"schemas/Customer.yaml", "properties:\n  name:\n    type: String\n"},
      {"schemas/ClientCustomer.yaml", "kind: pivot\npivotFor: [Client, Customer]\n"},
  };
}

TEST_P(GoSqlcOnEngine, PivotTableIsTheLaravelJoinTable) {
  const std::string_view engine = GetParam();
  Project project(BesideLaravel(engine));
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  std::vector<std::string> laravel;
  std::string creates;
  for (const std::string& file : project.List("database/migrations")) {
    laravel.push_back(project.path() + "/database/migrations/" + file);
    creates += project.Read("database/migrations/" + file);
  }
  EXPECT_NE(creates.find("Schema::create('client_customer_pivot'"), std::string::npos) << creates;
  std::string go_creates;
  for (const std::string& file : project.List("api/db/migrations")) {
    go_creates += project.Read("api/db/migrations/" + file);
  }
  EXPECT_NE(go_creates.find("CREATE TABLE IF NOT EXISTS "), std::string::npos) << go_creates;
  EXPECT_NE(go_creates.find("client_customer_pivot"), std::string::npos) << go_creates;
  EXPECT_EQ(go_creates.find("client_customers"), std::string::npos) << go_creates;

  testing::SqlDatabase db(engine);
  std::string script;
  const std::string queries = project.Read("api/db/queries/client_customer.sql");
  for (const Statement& statement : Statements(queries)) {
    script += db.PrepareScript(statement.sql, !statement.sql.starts_with("INSERT"));
  }
  ASSERT_FALSE(script.empty()) << queries;
  if (!testing::EngineUnavailable(engine)) {
    project.Write({{"pivot_queries.sql", script}});
    EXPECT_EQ(testing::RunLaravelMigrations(engine, {laravel}, false, {project.path() + "/pivot_queries.sql"}), "")
        << script;
    return;
  }
  const std::string all = project.Read("database/sql/all.sql");
  ASSERT_EQ(db.Run(all), "") << all;
  EXPECT_EQ(db.Run(script), "") << script;
}

}  // namespace
}  // namespace plivex::e2e
