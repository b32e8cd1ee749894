#include "e2e/model_engines.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "e2e/project.h"
#include "testing/engines.h"
#include "testing/sql_engines.h"

namespace plivex::e2e {
namespace {

constexpr std::string_view kLaravelDir = "database/migrations";
constexpr std::string_view kSqlDir = "database/sql";
constexpr std::string_view kAllSql = "all.sql";

// The driver decides the SQL output's dialect; the Laravel files are the
// same for every engine.
std::string HarnessConfig(const ModelHistory& history, std::string_view engine) {
  return "connections:\n  default:\n    driver: " + std::string(engine) +
         "\n    migrations:\n"
         "      - type: laravel\n        path: " +
         std::string(kLaravelDir) +
         "\n        stableTimestamps: true\n"
         "      - type: sql\n        path: " +
         std::string(kSqlDir) + "\n" + history.config;
}

std::vector<std::string> CatalogLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The catalog lines only the migrated database has ("+ ") and those only
// the fresh one has ("- "); "" when they are the same.
std::string CatalogDifference(const std::string& migrated, const std::string& fresh) {
  const std::vector<std::string> got = CatalogLines(migrated);
  const std::vector<std::string> want = CatalogLines(fresh);
  const std::set<std::string> got_set(got.begin(), got.end());
  const std::set<std::string> want_set(want.begin(), want.end());
  std::string difference;
  for (const std::string& line : got_set) {
    if (!want_set.contains(line)) difference += "+ " + line + "\n";
  }
  for (const std::string& line : want_set) {
    if (!got_set.contains(line)) difference += "- " + line + "\n";
  }
  return difference;
}

std::string LaravelDatabase(const testing::SqlDatabase& db, std::string_view engine) {
  return engine == "sqlite" ? db.SqlitePath() : db.name();
}

// The files of a directory that `seen` lacks, as paths, in name order; they
// join `seen`.
std::vector<std::string> NewFiles(const Project& project, std::string_view dir, std::set<std::string>& seen) {
  std::vector<std::string> added;
  for (const std::string& name : project.List(dir)) {
    if (name == kAllSql) continue;
    const std::string path = project.path() + "/" + std::string(dir) + "/" + name;
    if (seen.insert(path).second) added.push_back(path);
  }
  return added;
}

// Whether a migration file's up section holds a statement: a line before
// the SQL file's "-- Down migration" that is no comment, a line of the
// Laravel migration's up() body. A file without one does nothing.
bool UpHoldsStatement(const std::string& path) {
  std::istringstream in(testing::ReadFile(path));
  const bool laravel = path.ends_with(".php");
  bool in_up = !laravel;
  for (std::string line; std::getline(in, line);) {
    if (laravel) {
      if (line.find("function up()") != std::string::npos) {
        in_up = true;
      } else if (in_up && line == "    }") {
        return false;
      } else if (in_up && line.find_first_not_of(" {") != std::string::npos) {
        return true;
      }
      continue;
    }
    if (line == "-- Down migration") return false;
    if (!line.empty() && !line.starts_with("--")) return true;
  }
  return false;
}

// Runs the rows, then each of the statements the database must refuse.
void ExpectRows(testing::SqlDatabase& db, const ModelRun& run, const std::string& at) {
  if (!run.rows.empty()) {
    EXPECT_EQ(db.Run(run.rows), "") << at << ": rows";
  }
  for (const std::string& statement : run.refused) {
    EXPECT_NE(db.Run(statement), "") << at << ": taken: " << statement;
  }
}

std::string Script(const std::vector<std::string>& paths) {
  std::string script;
  for (const std::string& path : paths) script += testing::ReadFile(path) + "\n";
  return script;
}

// The statements the down sections of SQL files hold commented out, the last
// file first, as a user rolling back runs them; notes to the reader ("-- (")
// are left out.
std::string DownScript(const std::vector<std::string>& paths) {
  std::string script;
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
    std::istringstream in(testing::ReadFile(*path));
    bool down = false;
    for (std::string line; std::getline(in, line);) {
      if (line == "-- Down migration") {
        down = true;
      } else if (down && line.starts_with("-- ") && !line.starts_with("-- (")) {
        script += line.substr(3) + "\n";
      }
    }
  }
  return script;
}

std::string CatalogWithKeys(testing::SqlDatabase& db) { return db.Catalog() + db.KeyActions(); }

// The catalog with the columns ("table.column") nullable.
std::string WithNullable(const std::string& catalog, const std::vector<std::string>& columns) {
  std::string out;
  for (std::string line : CatalogLines(catalog)) {
    for (const std::string& column : columns) {
      if (line.starts_with(column + " ") && line.ends_with(" NO")) line.replace(line.size() - 2, 2, "YES");
    }
    out += line + "\n";
  }
  return out;
}

// Runs the last run's files, rolls them back and checks that the database is
// as the run found it (`nullable` columns given back nullable), then runs
// them again: "" or the first error.
template <typename Up, typename Down>
std::string MigrateRestoreAndMigrate(testing::SqlDatabase& db, const std::string& what,
                                     const std::vector<std::string>& nullable, Up up, Down down) {
  const std::string before = WithNullable(CatalogWithKeys(db), nullable);
  if (std::string error = up(); !error.empty()) return error;
  if (std::string error = down(); !error.empty()) return "rolling back: " + error;
  EXPECT_EQ(CatalogDifference(CatalogWithKeys(db), before), "")
      << what << ": rolled back (+) against before the run (-)";
  return up();
}

// The model as the project holds it after its last run (with the pivot
// schemas generate wrote itself), in a project of its own.
testing::FileTree FinalModel(const Project& project) {
  testing::FileTree model;
  for (auto& [path, content] : project.Files()) {
    if (path == "plivex.yaml" || path.starts_with("schemas/")) model.emplace(path, content);
  }
  return model;
}

}  // namespace

std::string ModelProperty(std::string_view name, std::string_view body) {
  return "  " + std::string(name) + ":\n" + std::string(body);
}

std::string ModelAssociation(std::string_view relation, std::string_view target, std::string_view extra) {
  return "    type: Association\n    relation: " + std::string(relation) + "\n    target: " + std::string(target) +
         "\n" + std::string(extra);
}

std::optional<std::string> ModelEngineUnavailable(std::string_view engine) {
  if (std::optional<std::string> why = testing::EngineUnavailable(engine)) return why;
  return testing::SqlEngineUnavailable(engine);
}

void ExpectMigratedMatchesFresh(const ModelHistory& history, std::string_view engine) {
  SCOPED_TRACE(history.name + " on " + std::string(engine));
  testing::FileTree start = history.start;
  start["plivex.yaml"] = HarnessConfig(history, engine);
  Project project(start);
  testing::SqlDatabase laravel_db(engine);
  testing::SqlDatabase sql_db(engine);
  bool laravel_ok = true;
  bool sql_ok = true;
  std::set<std::string> seen;
  std::vector<std::vector<std::string>> laravel_batches;
  for (std::size_t i = 0; i < history.runs.size(); ++i) {
    const ModelRun& run = history.runs[i];
    const std::string at = "run " + std::to_string(i + 1);
    project.Write(run.write);
    for (const std::string& path : run.remove) project.Remove(path);
    testing::RunResult result = project.Run({"generate"});
    if (result.status != 0) {
      ADD_FAILURE() << at << ": generate failed: " << result.out << result.err;
      return;
    }
    if (!run.warns.empty()) {
      EXPECT_NE((result.out + result.err).find(run.warns), std::string::npos)
          << at << ": generate does not say \"" << run.warns << "\": " << result.out << result.err;
    }
    const std::vector<std::string> laravel = NewFiles(project, kLaravelDir, seen);
    const std::vector<std::string> sql = NewFiles(project, kSqlDir, seen);
    if (!laravel.empty()) laravel_batches.push_back(laravel);
    for (const std::vector<std::string>* files : {&laravel, &sql}) {
      for (const std::string& path : *files) {
        EXPECT_TRUE(UpHoldsStatement(path)) << at << ": " << path << " is written with nothing to do";
      }
    }
    const bool last = i + 1 == history.runs.size();
    if (!run.before.empty()) {
      if (laravel_ok) {
        EXPECT_EQ(laravel_db.Run(run.before), "") << "Laravel, before " << at;
      }
      if (sql_ok) {
        EXPECT_EQ(sql_db.Run(run.before), "") << "SQL, before " << at;
      }
    }
    const bool restored = last && history.restored;
    if (laravel_ok) {
      // The last run is rolled back and migrated again, rows and all.
      const std::string database = LaravelDatabase(laravel_db, engine);
      const std::string error =
          restored ? MigrateRestoreAndMigrate(
                         laravel_db, "Laravel", history.restored_nullable,
                         [&] { return testing::MigrateLaravelBatch(engine, database, laravel, /*redo=*/false); },
                         [&] { return testing::RollBackLaravelBatch(engine, database, laravel); })
                   : testing::MigrateLaravelBatch(engine, database, laravel, /*redo=*/last);
      laravel_ok = error.empty();
      EXPECT_EQ(error, "") << "Laravel, " << at;
      if (laravel_ok) ExpectRows(laravel_db, run, "Laravel, after " + at);
    }
    if (sql_ok) {
      const std::string error =
          sql.empty() ? ""
          : restored  ? MigrateRestoreAndMigrate(
                            sql_db, "SQL", history.restored_nullable, [&] { return sql_db.Run(Script(sql)); },
                            [&] { return sql_db.Run(DownScript(sql)); })
                      : sql_db.Run(Script(sql));
      sql_ok = error.empty();
      EXPECT_EQ(error, "") << "SQL, " << at;
      if (sql_ok) ExpectRows(sql_db, run, "SQL, after " + at);
    }
  }

  Project fresh(FinalModel(project));
  testing::RunResult result = fresh.Run({"generate"});
  if (result.status != 0) {
    ADD_FAILURE() << "generate of the final model failed: " << result.out << result.err;
    return;
  }
  if (laravel_ok) {
    testing::SqlDatabase fresh_db(engine);
    std::set<std::string> none;
    ASSERT_EQ(testing::MigrateLaravelBatch(engine, LaravelDatabase(fresh_db, engine),
                                           NewFiles(fresh, kLaravelDir, none), /*redo=*/false),
              "")
        << "Laravel, the final model on a fresh database";
    EXPECT_EQ(CatalogDifference(laravel_db.Catalog() + laravel_db.KeyActions(), fresh_db.Catalog() + fresh_db.KeyActions()),
              "")
        << "Laravel: migrated (+) against fresh (-)";
    for (const KeptRows& kept : history.kept) {
      EXPECT_EQ(laravel_db.Query(kept.query), kept.want) << "Laravel: " << kept.query;
    }
    if (history.rolled_back) {
      EXPECT_EQ(testing::RunLaravelMigrations(engine, laravel_batches, /*redo=*/false), "")
          << "Laravel, every run migrated and rolled back";
    }
  }
  if (sql_ok) {
    testing::SqlDatabase fresh_db(engine);
    ASSERT_EQ(fresh_db.Run(fresh.Read(std::string(kSqlDir) + "/" + std::string(kAllSql))), "")
        << "SQL, all.sql of the final model on a fresh database";
    EXPECT_EQ(CatalogDifference(sql_db.Catalog() + sql_db.KeyActions(), fresh_db.Catalog() + fresh_db.KeyActions()), "")
        << "SQL: migrated (+) against fresh (-)";
    for (const KeptRows& kept : history.kept) {
      EXPECT_EQ(sql_db.Query(kept.query), kept.want) << "SQL: " << kept.query;
    }
  }
}

}  // namespace plivex::e2e
