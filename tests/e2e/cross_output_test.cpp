// One model generated into every output of a project: the tables, columns
// and foreign keys the Laravel migrations create (run through Laravel's
// schema builder on SQLite) are those the SQL files and the Go target's
// migrations create, and every table and column that the Prisma schema,
// schemas.json, the Go structs and queries and the workbook name is one of
// them. The model holds the names where two copies of a rule could part:
// join tables whose two tables sort otherwise than their singulars, a pivot
// schema with a `tableName`, an association with a `joinTable` and one with
// a `column` of its own.

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/path.h"
#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace {

using ::testing::IsSubsetOf;

const std::string kEveryOutputConfig = R"(connections:
  default:
    driver: sqlite
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
      - type: sql
        path: database/sql
default: default
codegen:
  go:
    - name: api
      enable: true
      rootPath: api
      modulePath: shop/app
      database: sqlite
      migrationStyle: numbered_files
      migrations:
        outputPath: db/migrations
      domain:
        outputPath: internal/domain
      sqlc:
        outputPath: db/queries
  prisma:
    - name: app
      enable: true
      rootPath: app
      provider: sqlite
)";

std::string Named(std::string_view property) {
  return "properties:\n  name:\n    type: String\n" + std::string(property);
}

std::string ManyToManyTo(std::string_view name, std::string_view target, std::string_view extra = "") {
  return "  " + std::string(name) + ":\n    type: Association\n    relation: ManyToMany\n    target: " +
         std::string(target) + "\n" + std::string(extra);
}

testing::FileTree Model() {
  return {
      {"plivex.yaml", kEveryOutputConfig},
      // Pairs whose tables sort in the other order than their singulars:
      // bus_stops < buses but bus < bus_stop.
      {"schemas/Bus.yaml", Named(ManyToManyTo("stops", "BusStop"))},
      {"schemas/BusStop.yaml", Named("")},
      {"schemas/Order.yaml", Named(ManyToManyTo("items", "OrderItem"))},
      {"schemas/OrderItem.yaml", Named("")},
      {"schemas/User.yaml", Named(ManyToManyTo("roles", "UserRole"))},
      {"schemas/UserRole.yaml", Named("")},
      {"schemas/Leaf.yaml", Named(ManyToManyTo("leases", "Lease"))},
      {"schemas/Lease.yaml", Named("")},
      // A pivot schema that names its table, and an association that names
      // its join table.
      {"schemas/Club.yaml", Named(ManyToManyTo("members", "Member"))},
      {"schemas/Member.yaml", Named("")},
      {"schemas/ClubMember.yaml", "kind: pivot\npivotFor: [Club, Member]\noptions:\n  tableName: memberships\n"},
      {"schemas/Team.yaml", Named(ManyToManyTo("players", "Player", "    joinTable: team_players\n"))},
      {"schemas/Player.yaml", Named("")},
      // A key under a column of its own.
      {"schemas/Post.yaml",
       "properties:\n  title:\n    type: String\n"
       "  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n    column: writer_id\n"},
  };
}

// The tables the model gets, by what decides each name.
const std::map<std::string, std::string> kModelTables = {
    {"Bus with BusStop", "bus_stop_bus_pivot"},  {"Order with OrderItem", "order_item_order_pivot"},
    {"User with UserRole", "user_role_user_pivot"}, {"Leaf with Lease", "leas_leaf_pivot"},
    {"pivot tableName", "memberships"},          {"association joinTable", "team_players"},
};

// A database's tables, columns and foreign keys: "table.column" and
// "table.column -> target", sorted, one a line. SQLite only.
std::string CatalogQuery(std::string_view schema) {
  const std::string s(schema);
  return "SELECT m.name || '.' || p.name FROM " + s + ".sqlite_master m, pragma_table_info(m.name, '" + s +
         "') p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' AND m.name <> 'migrations' "
         "UNION SELECT m.name || '.' || k.\"from\" || ' -> ' || k.\"table\" FROM " +
         s + ".sqlite_master m, pragma_foreign_key_list(m.name, '" + s +
         "') k WHERE m.type = 'table' ORDER BY 1";
}

// What one output names: table → its columns, and its foreign keys as
// "table.column -> target".
struct OutputNames {
  std::map<std::string, std::set<std::string>> tables;
  std::set<std::string> keys;

  void Column(const std::string& table, const std::string& column) { tables[table].insert(column); }
  std::set<std::string> TableNames() const {
    std::set<std::string> names;
    for (const auto& [table, columns] : tables) names.insert(table);
    return names;
  }
};

OutputNames ParseCatalog(const std::string& text) {
  OutputNames names;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line.find(" -> ") != std::string::npos) {
      names.keys.insert(line);
      continue;
    }
    const std::size_t dot = line.find('.');
    names.Column(line.substr(0, dot), line.substr(dot + 1));
  }
  return names;
}

// Prisma: the table of each model (`@@map`), the column of each scalar
// field (its `@map`, else its name), and the key each relation's fields
// hold, pointing at the related model's table.
OutputNames PrismaNames(const std::string& text) {
  struct Model {
    std::string table;
    std::map<std::string, std::string> columns;  // field → column
    std::vector<std::pair<std::string, std::string>> relations;  // key field, related model
  };
  std::map<std::string, Model> models;
  const std::regex head(R"re(^model (\w+) \{$)re");
  const std::regex field(R"re(^  (\w+) (\w+)[?\[\]]*(.*)$)re");
  const std::regex map(R"re(@map\("([^"]+)"\))re");
  const std::regex table(R"re(^  @@map\("([^"]+)"\)$)re");
  const std::regex relation(R"re(@relation\([^)]*fields: \[(\w+)\])re");
  std::istringstream lines(text);
  std::string line;
  Model* current = nullptr;
  std::smatch m;
  std::vector<std::pair<Model*, std::pair<std::string, std::string>>> fields;  // field, type
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, head)) {
      current = &models[m[1]];
    } else if (line == "}") {
      current = nullptr;
    } else if (current != nullptr && std::regex_match(line, m, table)) {
      current->table = m[1];
    } else if (current != nullptr && std::regex_match(line, m, field)) {
      const std::string rest = m[3];
      std::smatch r;
      if (std::regex_search(rest, r, relation)) {
        current->relations.emplace_back(r[1], m[2]);
        continue;
      }
      std::smatch mapped;
      current->columns[m[1]] = std::regex_search(rest, mapped, map) ? mapped[1].str() : m[1].str();
      fields.push_back({current, {m[1], m[2]}});
    }
  }
  OutputNames names;
  for (const auto& [model, field_and_type] : fields) {
    // A list or optional field of another model's type is the other end of
    // a relation, no column.
    if (!models.contains(field_and_type.second)) names.Column(model->table, model->columns[field_and_type.first]);
  }
  for (const auto& [name, model] : models) {
    for (const auto& [key, related] : model.relations) {
      names.keys.insert(model.table + "." + model.columns.at(key) + " -> " + models[related].table);
    }
  }
  return names;
}

OutputNames SchemasJsonNames(const std::string& text) {
  OutputNames names;
  const nlohmann::json document = nlohmann::json::parse(text);
  for (const auto& [name, entry] : document.at("schemas").items()) {
    if (entry.contains("tableName")) names.tables[entry.at("tableName").get<std::string>()];
  }
  return names;
}

// Go: each struct's table (its comment names it) and `db:` columns.
OutputNames GoStructNames(const Project& project, std::string_view dir) {
  OutputNames names;
  const std::regex table(R"re(is the auto-generated domain struct for the (\w+) table)re");
  const std::regex column(R"re( db:"(\w+)")re");
  for (const std::string& file : project.List(dir)) {
    const std::string text = project.Read(std::string(dir) + "/" + file);
    std::smatch m;
    if (!std::regex_search(text, m, table)) continue;
    const std::string name = m[1];
    names.tables[name];
    for (auto it = std::sregex_iterator(text.begin(), text.end(), column); it != std::sregex_iterator(); ++it) {
      names.Column(name, (*it)[1]);
    }
  }
  return names;
}

// The workbook: each detail sheet's table ("テーブル物理名") and the key
// columns its column list refers to another table's id with.
OutputNames WorkbookNames(const std::string& dump) {
  OutputNames names;
  const std::regex physical(R"re(='テーブル物理名' [A-Z]+\d+:[A-Z]+\d+='(\w+)')re");
  const std::regex key(R"re(^  row \d+: A\d+:B\d+=\d+ C\d+:N\d+='(\w+)'.*"(\w+)\(id\)"\))re");
  std::istringstream lines(dump);
  std::string line;
  std::string table;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, physical)) {
      table = m[1];
      names.tables[table];
    } else if (!table.empty() && std::regex_search(line, m, key)) {
      names.Column(table, m[1]);
      names.keys.insert(table + "." + m[1].str() + " -> " + m[2].str());
    }
  }
  return names;
}

// Go's sqlc queries as one script that prepares each and runs all but the
// inserts with NULL parameters.
std::string QueriesScript(const Project& project, testing::SqlDatabase& db) {
  std::string script;
  for (const std::string& file : project.List("api/db/queries")) {
    const std::string text = project.Read("api/db/queries/" + file);
    for (std::size_t at = 0; (at = text.find("-- name: ", at)) != std::string::npos;) {
      const std::size_t line_end = text.find('\n', at);
      const std::size_t end = text.find(";\n", line_end);
      const std::string sql = text.substr(line_end + 1, end - line_end);
      script += db.PrepareScript(sql, !sql.starts_with("INSERT"));
      at = end;
    }
  }
  return script;
}

void ExpectNamedIn(const OutputNames& named, const OutputNames& created, std::string_view output) {
  SCOPED_TRACE(output);
  EXPECT_THAT(named.TableNames(), IsSubsetOf(created.TableNames()));
  for (const auto& [table, columns] : named.tables) {
    auto found = created.tables.find(table);
    if (found == created.tables.end()) continue;
    EXPECT_THAT(columns, IsSubsetOf(found->second)) << table;
  }
  EXPECT_THAT(named.keys, IsSubsetOf(created.keys));
  for (const auto& [what, table] : kModelTables) EXPECT_TRUE(named.tables.contains(table)) << what;
}

// Generates the model into every output and compares what each names with
// what the SQL files create.
void ExpectOutputsAgree(const testing::FileTree& model) {
  Project project(model);
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  // The SQL files.
  testing::SqlDatabase sql_db("sqlite");
  ASSERT_EQ(sql_db.Run(project.Read("database/sql/all.sql")), "");
  const std::string sql_catalog = sql_db.Query(CatalogQuery("main") + ";");
  const OutputNames created = ParseCatalog(sql_catalog);
  for (const auto& [what, table] : kModelTables) EXPECT_TRUE(created.tables.contains(table)) << what;
  EXPECT_TRUE(created.keys.contains("posts.writer_id -> users"));
  EXPECT_FALSE(created.tables.at("posts").contains("author_id"));

  // The Laravel migrations, on a database whose catalogue a script copies
  // out before the runner rolls everything back.
  std::vector<std::string> laravel;
  for (const std::string& file : project.List("database/migrations")) {
    laravel.push_back(project.path() + "/database/migrations/" + file);
  }
  const std::string copy = project.path() + "/laravel-catalog.sqlite";
  project.Write({{"catalog.sql",
                  "ATTACH DATABASE '" + copy + "' AS copy;\nCREATE TABLE copy.catalog AS " + CatalogQuery("main") +
                      ";\nDETACH DATABASE copy;\n"},
                 {"queries.sql", QueriesScript(project, sql_db)}});
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {laravel}, false,
                                          {project.path() + "/catalog.sql", project.path() + "/queries.sql"}),
            "")
      << "Go queries on the Laravel tables";
  Result<std::string> sqlite3 = LookPath("sqlite3");
  ASSERT_TRUE(sqlite3.has_value()) << "sqlite3 is installed by scripts/install-deps.sh";
  RunResult laravel_catalog =
      testing::RunProgram(*sqlite3, {.args = {copy, "SELECT * FROM catalog ORDER BY 1;"}});
  EXPECT_EQ(laravel_catalog.status, 0) << laravel_catalog.err;
  EXPECT_EQ(laravel_catalog.out, sql_catalog) << "Laravel against SQL";

  // The Go target's own migrations, and its queries on the SQL files' tables.
  testing::SqlDatabase go_db("sqlite");
  for (const std::string& file : project.List("api/db/migrations")) {
    ASSERT_EQ(go_db.Run(project.Read("api/db/migrations/" + file)), "") << file;
  }
  EXPECT_EQ(go_db.Query(CatalogQuery("main") + ";"), sql_catalog) << "Go migrations against SQL";
  EXPECT_EQ(sql_db.Run(QueriesScript(project, sql_db)), "");

  const OutputNames prisma = PrismaNames(project.Read("app/prisma/schema.prisma"));
  ExpectNamedIn(prisma, created, "Prisma");
  EXPECT_TRUE(prisma.keys.contains("posts.writer_id -> users")) << "Prisma";
  ExpectNamedIn(SchemasJsonNames(project.Read("database/plivex/schemas.json")), created, "schemas.json");
  ExpectNamedIn(GoStructNames(project, "api/internal/domain"), created, "Go structs");

  RunResult exported = project.Run({"export", "-o", "design.xlsx"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  RunResult dump = testing::RunProgram(
      "/usr/bin/python3", {.args = {std::string(PLIVEX_SOURCE_DIR) + "/src/generator/excel/testdata/dump_workbook.py",
                                    project.path() + "/design.xlsx"}});
  ASSERT_EQ(dump.status, 0) << dump.err;
  const OutputNames workbook = WorkbookNames(dump.out);
  ExpectNamedIn(workbook, created, "workbook");
  EXPECT_TRUE(workbook.keys.contains("posts.writer_id -> users")) << dump.out;
}

TEST(CrossOutput, EveryOutputNamesTheTablesAndColumnsTheMigrationsCreate) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  ExpectOutputsAgree(Model());
}

// A declared index on a key column, by the property's name and by the
// column's: the key's own index is not created a second time.
TEST(CrossOutput, DISABLED_AnIndexOnAKeyColumnIsCreatedOnce) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  testing::FileTree model = Model();
  model["schemas/Post.yaml"] = "options:\n  indexes:\n    - columns: [author]\n" + model["schemas/Post.yaml"];
  model["schemas/Lease.yaml"] =
      "options:\n  indexes:\n    - columns: [tenant_id]\nproperties:\n  name:\n    type: String\n"
      "  tenant:\n    type: Association\n    relation: ManyToOne\n    target: User\n";
  ExpectOutputsAgree(model);
}

}  // namespace
}  // namespace plivex::e2e
