// One model generated into every output of a project: the tables, columns
// and foreign keys the Laravel migrations create (run through Laravel's
// schema builder on SQLite) are those the SQL files and the Go target's
// migrations create, and every table and column that the Prisma schema,
// schemas.json, the Go structs and queries and the workbook name is one of
// them. The model holds the names where two copies of a rule could part:
// join tables whose two tables sort otherwise than their singulars, a pivot
// schema with a `tableName`, an association with a `joinTable` and one with
// a `column` of its own. Beyond the names, they agree on what each column is:
// NOT NULL, default, unique and other indexes, primary key and both actions
// of every key; so do Prisma's required fields, defaults and delete actions
// and the Go structs' nullable types.

#include <algorithm>
#include <cctype>
#include <functional>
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

using ::testing::ContainsRegex;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsSubsetOf;
using ::testing::IsSupersetOf;
using ::testing::Not;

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

// What a database's tables are beyond their names, one a line, a line as
// often as the catalog has it: "table.column null|not null[ default D][ key
// N]" (an INTEGER key, SQLite's row id, counts as not null), "table [unique]
// index (a, b)" ("?" for what is no column of the table, such as a
// constant), "table.column -> target on delete A on update B". SQLite only.
std::string AttributesQuery(std::string_view schema) {
  const std::string s(schema);
  const std::string from = " FROM " + s + ".sqlite_master m, ";
  const std::string only = " WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' AND m.name <> 'migrations'";
  return "SELECT m.name || '.' || p.name || CASE WHEN p.\"notnull\" OR (p.pk > 0 AND upper(p.type) = 'INTEGER') "
         "THEN ' not null' ELSE ' null' END || coalesce(' default ' || trim(p.dflt_value, ''''), '') || "
         "CASE WHEN p.pk > 0 THEN ' key ' || p.pk ELSE '' END" +
         from + "pragma_table_info(m.name, '" + s + "') p" + only +
         " UNION ALL SELECT m.name || CASE WHEN l.\"unique\" THEN ' unique' ELSE '' END || ' index (' || "
         "(SELECT group_concat(coalesce(i.name, '?'), ', ') FROM pragma_index_info(l.name, '" + s + "') i) || ')'" +
         from + "pragma_index_list(m.name, '" + s + "') l" + only +
         " AND l.origin <> 'pk' UNION ALL SELECT m.name || '.' || k.\"from\" || ' -> ' || k.\"table\" || "
         "' on delete ' || k.on_delete || ' on update ' || k.on_update" +
         from + "pragma_foreign_key_list(m.name, '" + s + "') k" + only + " ORDER BY 1";
}

// Each column's declared type: "table.column type" in lower case. SQLite
// only.
std::string TypesQuery(std::string_view schema) {
  const std::string s(schema);
  return "SELECT m.name || '.' || p.name || ' ' || lower(p.type) FROM " + s + ".sqlite_master m, pragma_table_info(m.name, '" +
         s + "') p WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' AND m.name <> 'migrations' ORDER BY 1";
}

// The lines of a text, sorted by bytes, duplicates kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  std::ranges::sort(lines);
  return lines;
}

template <typename Keep>
std::vector<std::string> LinesWhere(const std::vector<std::string>& lines, const Keep& keep) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (keep(line)) kept.push_back(line);
  }
  return kept;
}

// The table an attribute line is about.
std::string TableOf(const std::string& line) { return line.substr(0, line.find_first_of(". ")); }

// The tables a translatable property's values live in, which the Laravel
// migrations and the Go target create beside the model's tables; the SQL
// files make none.
bool IsTranslationTable(const std::string& table) { return table.ends_with("_translations"); }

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

// A Prisma schema's models by name: the table each maps to (`@@map`) and
// its field lines, each with its name, type, mark ("?", "[]" or none) and
// the rest of the line.
struct PrismaField {
  std::string name = {};
  std::string type = {};
  std::string mark = {};
  std::string rest = {};
};
struct PrismaModel {
  std::string table = {};
  std::vector<PrismaField> fields = {};
};

std::map<std::string, PrismaModel> PrismaModels(const std::string& text) {
  const std::regex head(R"re(^model (\w+) \{$)re");
  const std::regex field(R"re(^  (\w+) (\w+)(\?|\[\])?(.*)$)re");
  const std::regex table(R"re(^  @@map\("([^"]+)"\)$)re");
  std::map<std::string, PrismaModel> models;
  std::istringstream lines(text);
  std::string line;
  PrismaModel* current = nullptr;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, head)) {
      current = &models[m[1]];
    } else if (line == "}") {
      current = nullptr;
    } else if (current != nullptr && std::regex_match(line, m, table)) {
      current->table = m[1];
    } else if (current != nullptr && std::regex_match(line, m, field)) {
      current->fields.push_back({.name = m[1], .type = m[2], .mark = m[3], .rest = m[4]});
    }
  }
  return models;
}

// The column a Prisma field maps to: its `@map`, else its name.
std::string PrismaColumn(const PrismaField& field) {
  static const std::regex map(R"re(@map\("([^"]+)"\))re");
  std::smatch found;
  return std::regex_search(field.rest, found, map) ? found[1].str() : field.name;
}

// The key field a relation field's `fields: [...]` names; "" for a field
// that is no relation with a key.
std::string PrismaKeyField(const PrismaField& field) {
  static const std::regex relation(R"re(@relation\([^)]*fields: \[(\w+)\])re");
  std::smatch found;
  return std::regex_search(field.rest, found, relation) ? found[1].str() : "";
}

// Prisma: the table of each model (`@@map`), the column of each scalar
// field (its `@map`, else its name), and the key each relation's fields
// hold, pointing at the related model's table.
OutputNames PrismaNames(const std::string& text) {
  const std::map<std::string, PrismaModel> models = PrismaModels(text);
  OutputNames names;
  for (const auto& [name, model] : models) {
    std::map<std::string, std::string> columns;  // field → column
    for (const PrismaField& field : model.fields) {
      if (PrismaKeyField(field).empty()) columns[field.name] = PrismaColumn(field);
    }
    for (const PrismaField& field : model.fields) {
      const std::string key = PrismaKeyField(field);
      if (!key.empty()) {
        auto related = models.find(field.type);
        names.keys.insert(model.table + "." + columns[key] + " -> " +
                          (related == models.end() ? field.type : related->second.table));
      } else if (!models.contains(field.type)) {
        // A list or optional field of another model's type is the other
        // end of a relation, no column.
        names.Column(model.table, columns.at(field.name));
      }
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

// The workbook's column lists: "table.column" → the type its row shows.
std::map<std::string, std::string> WorkbookColumnTypes(const std::string& dump) {
  std::map<std::string, std::string> types;
  const std::regex physical(R"re(='テーブル物理名' [A-Z]+\d+:[A-Z]+\d+='(\w+)')re");
  const std::regex row(R"re(^  row \d+: A\d+:B\d+=\d+ C\d+:N\d+='(\w+)'.* Y\d+:AF\d+='([^']+)')re");
  std::istringstream lines(dump);
  std::string table;
  std::smatch m;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, m, physical)) {
      table = m[1];
    } else if (!table.empty() && std::regex_search(line, m, row)) {
      types[table + "." + m[1].str()] = m[2];
    }
  }
  return types;
}

// The kind of value a declared type holds on SQLite, by SQLite's own rule
// (the type's affinity). The workbook's ENUM and JSON are text there, and
// its BOOLEAN an integer, as Laravel makes them.
std::string Affinity(std::string type) {
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (type == "ENUM" || type == "JSON") return "TEXT";
  if (type == "BOOLEAN") return "INTEGER";
  if (type.find("INT") != std::string::npos) return "INTEGER";
  for (const char* text : {"CHAR", "CLOB", "TEXT"}) {
    if (type.find(text) != std::string::npos) return "TEXT";
  }
  if (type.empty() || type.find("BLOB") != std::string::npos) return "BLOB";
  for (const char* real : {"REAL", "FLOA", "DOUB"}) {
    if (type.find(real) != std::string::npos) return "REAL";
  }
  return "NUMERIC";
}

// The workbook against the migrated catalogue ("table.column type" lines):
// each column a table's sheet lists holds the kind of value the column
// does, and an object table's sheet lists every column the migration makes
// (a pivot's sheet, `pivots`, leaves out its two keys).
void ExpectWorkbookAgrees(const std::string& dump, const std::vector<std::string>& types,
                          const std::set<std::string>& pivots) {
  SCOPED_TRACE("workbook");
  const std::map<std::string, std::string> listed = WorkbookColumnTypes(dump);
  std::set<std::string> tables;
  for (const auto& [column, type] : listed) tables.insert(TableOf(column));
  std::map<std::string, std::string> made;
  for (const std::string& line : types) {
    const std::size_t space = line.find(' ');
    made[line.substr(0, space)] = line.substr(space + 1);
  }
  for (const auto& [column, type] : listed) {
    auto found = made.find(column);
    if (found == made.end()) continue;  // named in the workbook, checked by ExpectNamedIn
    EXPECT_EQ(Affinity(type), Affinity(found->second)) << column << ": workbook " << type << ", made "
                                                       << found->second;
  }
  for (const auto& [column, type] : made) {
    if (!tables.contains(TableOf(column)) || pivots.contains(TableOf(column))) continue;
    EXPECT_TRUE(listed.contains(column)) << column << " (" << type << ") is not in the workbook";
  }
}

// The attribute line of a column ("table.column ..."), or null.
const std::string* ColumnLine(const std::vector<std::string>& attributes, const std::string& column) {
  for (const std::string& line : attributes) {
    if (line.starts_with(column + " ") && line.find(" -> ") == std::string::npos) return &line;
  }
  return nullptr;
}

bool Nullable(const std::string& column_line) { return column_line.find(" not null") == std::string::npos; }

// The delete action of the key a column holds, as the catalog words it; ""
// when it holds none.
std::string DeleteAction(const std::vector<std::string>& attributes, const std::string& column) {
  for (const std::string& line : attributes) {
    if (!line.starts_with(column + " -> ")) continue;
    const std::size_t at = line.find(" on delete ") + std::string_view(" on delete ").size();
    return line.substr(at, line.find(" on update ") - at);
  }
  return "";
}

// Prisma: each scalar field against its column (required where the column
// is NOT NULL, a default where the column has one; a default the client
// makes, such as now() or uuid(), and the timestamps Prisma keeps required
// aside), and each relation's delete action (Prisma's own default where none
// is written) against its key's.
void ExpectPrismaAgrees(const std::string& text, const std::vector<std::string>& created) {
  SCOPED_TRACE("Prisma");
  const std::regex on_delete(R"re(onDelete: (\w+))re");
  const std::regex literal_default(R"re(@default\([^()]*\))re");
  const std::map<std::string, std::string> actions = {{"Cascade", "CASCADE"},   {"SetNull", "SET NULL"},
                                                      {"Restrict", "RESTRICT"}, {"NoAction", "NO ACTION"},
                                                      {"SetDefault", "SET DEFAULT"}};
  const std::map<std::string, PrismaModel> models = PrismaModels(text);
  for (const auto& [model_name, model] : models) {
    for (const PrismaField& field : model.fields) {
      if (const std::string key = PrismaKeyField(field); !key.empty()) {
        auto key_field = std::ranges::find(model.fields, key, &PrismaField::name);
        ASSERT_NE(key_field, model.fields.end()) << model_name << "." << key;
        const std::string key_column = model.table + "." + PrismaColumn(*key_field);
        std::smatch action;
        const std::string written = std::regex_search(field.rest, action, on_delete) ? action[1].str()
                                    : key_field->mark == "?"                         ? "SetNull"
                                                                                     : "Restrict";
        EXPECT_EQ(actions.at(written), DeleteAction(created, key_column)) << key_column;
        continue;
      }
      if (models.contains(field.type)) continue;  // the other end of a relation
      const std::string column = PrismaColumn(field);
      const std::string* created_line = ColumnLine(created, model.table + "." + column);
      if (created_line == nullptr || column == "created_at" || column == "updated_at") continue;
      EXPECT_EQ(field.mark == "?", Nullable(*created_line)) << *created_line;
      // A default the client makes (now(), uuid(), ...) is no column default.
      if (field.rest.find("@default(") == std::string::npos || std::regex_search(field.rest, literal_default)) {
        EXPECT_EQ(field.rest.find("@default(") != std::string::npos,
                  created_line->find(" default ") != std::string::npos)
            << *created_line;
      }
    }
  }
}

// Go: a field of a nullable column is a pointer (or a slice), and a field of
// a NOT NULL column is not; the keys (Bun's nullzero), the id and the
// timestamps the Go target keeps itself aside. A Bun tag says unique where
// the column has a unique index of its own. A domain struct names its
// table; a translation struct's file is named after its table.
void ExpectGoTypesAgree(const Project& project, std::string_view dir, const std::vector<std::string>& created) {
  SCOPED_TRACE(dir);
  const std::regex domain_table(R"re(is the auto-generated domain struct for the (\w+) table)re");
  const std::regex field(R"re(^\t(\w+) (\S+) `.*db:"(\w+)".*`$)re");
  const std::regex bun_tag(R"re(bun:"([^"]*)")re");
  for (const std::string& file : project.List(dir)) {
    const std::string text = project.Read(std::string(dir) + "/" + file);
    std::smatch m;
    std::string table;
    if (file.ends_with("_translation.go")) {
      table = file.substr(0, file.size() - std::string_view(".go").size()) + "s";
    } else if (std::regex_search(text, m, domain_table)) {
      table = m[1];
    } else {
      continue;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (!std::regex_match(line, m, field)) continue;
      const std::string go_type = m[2];
      const std::string name = m[3];
      const std::string column = table + "." + name;
      // Bun's unique: the column has a unique index of its own.
      std::smatch bun;
      if (std::regex_search(line, bun, bun_tag) && name != "id" && ColumnLine(created, column) != nullptr) {
        const std::string parts = "," + bun[1].str() + ",";
        EXPECT_EQ(parts.find(",unique,") != std::string::npos,
                  std::ranges::find(created, table + " unique index (" + name + ")") != created.end())
            << file << ": " << line;
      }
      const std::string* created_line = ColumnLine(created, column);
      if (created_line == nullptr || go_type.starts_with("[]") || name == "id" || name == "created_at" ||
          name == "updated_at" || name == "deleted_at" || !DeleteAction(created, column).empty()) {
        continue;
      }
      EXPECT_EQ(go_type.starts_with('*'), Nullable(*created_line)) << file << ": " << line;
    }
  }
}

bool IsIndexLine(const std::string& line) { return line.find(" index (") != std::string::npos; }

// The attributes the Go target's migrations share with the others: not its
// own timestamps, nor the update actions and declared indexes it leaves out.
std::vector<std::string> GoComparable(const std::vector<std::string>& attributes) {
  std::vector<std::string> kept;
  for (const std::string& line : attributes) {
    if (IsIndexLine(line) || line.find(".created_at ") != std::string::npos ||
        line.find(".updated_at ") != std::string::npos) {
      continue;
    }
    kept.push_back(line.substr(0, line.find(" on update ")));
  }
  std::ranges::sort(kept);
  return kept;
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

// The project's workbook (`export`) as openpyxl reads it (dump_workbook.py);
// a failing export is the result.
RunResult ExportedWorkbook(const Project& project) {
  RunResult exported = project.Run({"export", "-o", "design.xlsx"});
  if (exported.status != 0) return exported;
  return testing::RunProgram(
      "/usr/bin/python3", {.args = {std::string(PLIVEX_SOURCE_DIR) + "/src/generator/excel/testdata/dump_workbook.py",
                                    project.path() + "/design.xlsx"}});
}

// What a test checks besides: the project generated, and the attribute
// lines of the SQL files' tables.
using AlsoCheck = std::function<void(const Project&, const std::vector<std::string>&)>;

// Generates the model into every output and compares what each names with
// what the SQL files create.
void ExpectOutputsAgree(const testing::FileTree& model, const AlsoCheck& also = {}) {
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
  project.Write({{"catalog.sql", "ATTACH DATABASE '" + copy + "' AS copy;\nCREATE TABLE copy.catalog AS " +
                                     CatalogQuery("main") + ";\nCREATE TABLE copy.attributes AS " +
                                     AttributesQuery("main") + ";\nCREATE TABLE copy.types AS " + TypesQuery("main") +
                                     ";\nDETACH DATABASE copy;\n"},
                 {"queries.sql", QueriesScript(project, sql_db)}});
  EXPECT_EQ(testing::RunLaravelMigrations("sqlite", {laravel}, false,
                                          {project.path() + "/catalog.sql", project.path() + "/queries.sql"}),
            "")
      << "Go queries on the Laravel tables";
  Result<std::string> sqlite3 = LookPath("sqlite3");
  ASSERT_TRUE(sqlite3.has_value()) << "sqlite3 is installed by scripts/install-deps.sh";
  auto laravel_query = [&](std::string_view sql) {
    RunResult out = testing::RunProgram(*sqlite3, {.args = {copy, std::string(sql)}});
    EXPECT_EQ(out.status, 0) << out.err;
    return Lines(out.out);
  };
  auto model_tables = [](const std::string& line) { return !IsTranslationTable(TableOf(line)); };
  const std::vector<std::string> laravel_attributes = laravel_query("SELECT * FROM attributes;");
  const std::vector<std::string> laravel_catalog = laravel_query("SELECT * FROM catalog;");
  EXPECT_EQ(LinesWhere(laravel_catalog, model_tables), Lines(sql_catalog)) << "Laravel against SQL";
  // What the other outputs may name: the SQL files' tables and the
  // translation tables.
  std::string every_table;
  for (const std::string& line : laravel_catalog) every_table += line + "\n";
  const OutputNames made = ParseCatalog(every_table);

  // What each column is: the SQL files against the Laravel migrations, and
  // every index on columns of the table.
  const std::vector<std::string> sql_attributes = Lines(sql_db.Query(AttributesQuery("main") + ";"));
  EXPECT_EQ(LinesWhere(laravel_attributes, model_tables), sql_attributes) << "Laravel against SQL";
  EXPECT_THAT(laravel_attributes, Each(Not(HasSubstr("?"))));

  // The Go target's own migrations, and its queries on the SQL files' tables.
  testing::SqlDatabase go_db("sqlite");
  for (const std::string& file : project.List("api/db/migrations")) {
    ASSERT_EQ(go_db.Run(project.Read("api/db/migrations/" + file)), "") << file;
  }
  EXPECT_EQ(go_db.Query(CatalogQuery("main") + ";"), sql_catalog) << "Go migrations against SQL";
  EXPECT_EQ(sql_db.Run(QueriesScript(project, sql_db)), "");
  const std::vector<std::string> go_attributes = Lines(go_db.Query(AttributesQuery("main") + ";"));
  EXPECT_EQ(GoComparable(go_attributes), GoComparable(sql_attributes)) << "Go migrations against SQL";
  EXPECT_THAT(LinesWhere(go_attributes, IsIndexLine), IsSubsetOf(LinesWhere(sql_attributes, IsIndexLine)))
      << "Go migrations against SQL";
  ExpectGoTypesAgree(project, "api/internal/domain", laravel_attributes);

  // A Go target that keeps translations in tables of their own: those are
  // the Laravel migrations' translation tables.
  if (project.Exists("i18n/db/migrations")) {
    testing::SqlDatabase i18n_db("sqlite");
    for (const std::string& file : project.List("i18n/db/migrations")) {
      ASSERT_EQ(i18n_db.Run(project.Read("i18n/db/migrations/" + file)), "") << file;
    }
    auto translation_tables = [](const std::string& line) { return IsTranslationTable(TableOf(line)); };
    const std::vector<std::string> laravel_translations = LinesWhere(laravel_attributes, translation_tables);
    EXPECT_FALSE(laravel_translations.empty());
    EXPECT_EQ(LinesWhere(Lines(i18n_db.Query(AttributesQuery("main") + ";")), translation_tables),
              laravel_translations)
        << "Go translation tables against Laravel";
    ExpectGoTypesAgree(project, "i18n/internal/domain", laravel_attributes);
  }
  ExpectPrismaAgrees(project.Read("app/prisma/schema.prisma"), laravel_attributes);
  if (also) also(project, sql_attributes);

  const OutputNames prisma = PrismaNames(project.Read("app/prisma/schema.prisma"));
  ExpectNamedIn(prisma, made, "Prisma");
  EXPECT_TRUE(prisma.keys.contains("posts.writer_id -> users")) << "Prisma";
  ExpectNamedIn(SchemasJsonNames(project.Read("database/plivex/schemas.json")), made, "schemas.json");
  ExpectNamedIn(GoStructNames(project, "api/internal/domain"), made, "Go structs");

  const RunResult dump = ExportedWorkbook(project);
  ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
  const OutputNames workbook = WorkbookNames(dump.out);
  ExpectNamedIn(workbook, made, "workbook");
  std::set<std::string> pivots;
  for (const auto& [what, table] : kModelTables) pivots.insert(table);
  ExpectWorkbookAgrees(dump.out, laravel_query("SELECT * FROM types;"), pivots);
  EXPECT_TRUE(workbook.keys.contains("posts.writer_id -> users")) << dump.out;
}

TEST(CrossOutput, EveryOutputNamesTheTablesAndColumnsTheMigrationsCreate) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  ExpectOutputsAgree(Model());
}

// A declared index on a key column, by the property's name and by the
// column's: the key's own index is not created a second time.
TEST(CrossOutput, AnIndexOnAKeyColumnIsCreatedOnce) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  testing::FileTree model = Model();
  model["schemas/Post.yaml"] = "options:\n  indexes:\n    - columns: [author]\n" + model["schemas/Post.yaml"];
  model["schemas/Lease.yaml"] =
      "options:\n  indexes:\n    - columns: [tenant_id]\nproperties:\n  name:\n    type: String\n"
      "  tenant:\n    type: Association\n    relation: ManyToOne\n    target: User\n";
  ExpectOutputsAgree(model);
}

// The model with a case of each column attribute the outputs have parted on,
// and a second Go target that keeps translations in tables of their own
// (the first keeps them in the model's tables, where the SQL files have them).
testing::FileTree AttributeModel() {
  testing::FileTree model = Model();
  std::string& config = model["plivex.yaml"];
  config.replace(config.find("      migrationStyle:"), 0, "      emitTranslations: false\n      bun:\n        enable: true\n");
  config.replace(config.find("  prisma:\n"), 0,
                 "    - name: i18n\n      enable: true\n      rootPath: i18n\n      modulePath: shop/i18n\n"
                 "      database: sqlite\n      migrationStyle: numbered_files\n      migrations:\n"
                 "        outputPath: db/migrations\n      domain:\n        outputPath: internal/domain\n");
  // A text key: NOT NULL on SQLite too; Prisma's ULID default.
  model["schemas/Shop.yaml"] = "options:\n  id: Ulid\n" + Named("");
  // An index naming an association by its column form; a key that takes no
  // action on delete.
  model["schemas/Item.yaml"] =
      "options:\n  indexes:\n    - columns: [main_item]\n" +
      Named("  mainItem:\n    type: Association\n    relation: ManyToOne\n    target: Shop\n"
            "    onDelete: NO ACTION\n");
  // A translatable property; a unique column; defaults.
  model["schemas/Category.yaml"] =
      "properties:\n  title:\n    type: String\n    translatable: true\n"
      "  slug:\n    type: String\n    unique: true\n"
      "  status:\n    type: String\n    default: draft\n"
      "  active:\n    type: Boolean\n    default: true\n";
  // A one-to-one key that cascades and is unique.
  model["schemas/Profile.yaml"] =
      Named("  user:\n    type: Association\n    relation: OneToOne\n    target: User\n    onDelete: CASCADE\n"
            "    unique: true\n");
  // Two tables whose keys close a cycle, with the default actions.
  model["schemas/Author.yaml"] =
      Named("  favoriteBook:\n    type: Association\n    relation: ManyToOne\n    target: Book\n"
            "    nullable: true\n");
  model["schemas/Book.yaml"] =
      Named("  writer:\n    type: Association\n    relation: ManyToOne\n    target: Author\n");
  return model;
}

TEST(CrossOutput, EveryOutputDescribesTheSameColumns) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  // The cases are there to be compared.
  ExpectOutputsAgree(AttributeModel(), [](const Project& project, const std::vector<std::string>& created) {
  EXPECT_THAT(created, IsSupersetOf({"shops.id not null key 1", "items index (main_item_id)",
                                     "items.main_item_id -> shops on delete NO ACTION on update CASCADE",
                                     "categories.title null", "categories unique index (slug)",
                                     "categories.status not null default draft",
                                     "profiles.user_id -> users on delete CASCADE on update CASCADE",
                                     "profiles unique index (user_id)",
                                     "authors.favorite_book_id -> books on delete RESTRICT on update CASCADE",
                                     "books.writer_id -> authors on delete RESTRICT on update CASCADE"}));
  const std::string prisma = project.Read("app/prisma/schema.prisma");
  EXPECT_THAT(prisma, HasSubstr("id String @id @default(ulid())"));
  EXPECT_THAT(project.Read("api/internal/domain/category.go"), ContainsRegex(R"(Title +\*string )"));
  EXPECT_THAT(project.Read("i18n/internal/domain/category_translation.go"), ContainsRegex(R"(Title +\*string )"));
  });
}

// The workbook against the tables the Laravel migrations make: a key to a
// table with a text id holds text, and the audit columns are listed with
// the audit model's key.
TEST(CrossOutput, TheWorkbookListsTheColumnsTheMigrationMakes) {
  if (std::optional<std::string> why = testing::EngineUnavailable("sqlite")) GTEST_SKIP() << *why;
  Project project({
      {"plivex.yaml",
       "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n"
       "        path: database/migrations\n        stableTimestamps: true\ndefault: default\n"
       "audit:\n  model: Account\n"},
      {"schemas/Account.yaml", "options:\n  id: Uuid\n  authenticatable: true\n" + Named("")},
      {"schemas/Shop.yaml", "options:\n  id: Ulid\n" + Named("")},
      {"schemas/Order.yaml",
       "options:\n  audit:\n    createdBy: true\n    updatedBy: true\n" +
           Named("  account:\n    type: Association\n    relation: ManyToOne\n    target: Account\n"
                 "  shop:\n    type: Association\n    relation: OneToOne\n    target: Shop\n    nullable: true\n")},
  });
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  std::vector<std::string> laravel;
  for (const std::string& file : project.List("database/migrations")) {
    laravel.push_back(project.path() + "/database/migrations/" + file);
  }
  const std::string copy = project.path() + "/laravel-catalog.sqlite";
  project.Write({{"catalog.sql", "ATTACH DATABASE '" + copy + "' AS copy;\nCREATE TABLE copy.types AS " +
                                     TypesQuery("main") + ";\nDETACH DATABASE copy;\n"}});
  ASSERT_EQ(testing::RunLaravelMigrations("sqlite", {laravel}, false, {project.path() + "/catalog.sql"}), "");
  Result<std::string> sqlite3 = LookPath("sqlite3");
  ASSERT_TRUE(sqlite3.has_value()) << "sqlite3 is installed by scripts/install-deps.sh";
  RunResult types = testing::RunProgram(*sqlite3, {.args = {copy, "SELECT * FROM types;"}});
  ASSERT_EQ(types.status, 0) << types.err;
  EXPECT_THAT(Lines(types.out), IsSupersetOf({"orders.account_id varchar", "orders.shop_id varchar",
                                              "orders.created_by_id varchar", "orders.updated_by_id varchar"}));

  const RunResult dump = ExportedWorkbook(project);
  ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
  ExpectWorkbookAgrees(dump.out, Lines(types.out), {});
  EXPECT_TRUE(WorkbookColumnTypes(dump.out).contains("orders.created_by_id")) << dump.out;
}

// MySQL indexes a TEXT column only by a key length, which no output writes:
// validation refuses the index, naming the column.
TEST(CrossOutput, MysqlRefusesAnIndexOverATextColumn) {
  Project project({
      {"plivex.yaml",
       "connections:\n  default:\n    driver: mysql\n    migrations:\n      - type: laravel\n"
       "        path: database/migrations\ndefault: default\n"},
      {"schemas/Note.yaml",
       "options:\n  indexes:\n    - columns: [name, body]\nproperties:\n  name:\n    type: String\n"
       "  body:\n    type: Text\n"},
  });
  RunResult result = project.Run({"validate"});
  EXPECT_NE(result.status, 0);
  EXPECT_THAT(result.out + result.err,
              HasSubstr("index includes the Text column \"body\", which mysql cannot index without a key length"));
}

}  // namespace
}  // namespace plivex::e2e
