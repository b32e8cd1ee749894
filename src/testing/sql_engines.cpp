/*
 * Runs SQL on a database of its own by starting the engine's command-line client. SqlDatabase
 * creates a uniquely named server database when constructed and drops it when destroyed, while
 * SQLite uses a file under dir_. Run, Query and the catalog readers go through Client, which
 * passes the script on standard input. Each call is a new client process, so session settings and
 * prepared statements end with it and only stored data carries over. SqlEngineUnavailable should
 * be asked first, because Client uses the same programs and variables without checking them.
 */
#include "testing/sql_engines.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "base/path.h"

namespace plivex::testing {
namespace {

// Unset and empty variables both give "", which SqlEngineUnavailable treats as not set.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

std::string UniqueName() {
  static std::atomic<int> counter = 0;
  // The process id keeps test processes that share a server apart, and the counter keeps databases
  // within one process apart, as in plivex_sql_4711_0 and plivex_sql_4711_1.
  return fmt::format("plivex_sql_{}_{}", ::getpid(), counter++);
}

std::string Program(const char* name) {
  Result<std::string> path = LookPath(name);
  return path ? *path : "";
}

// The number of parameters of a statement: its "?" marks, or its highest
// "$n", outside quoted identifiers and literals.
int ParameterCount(std::string_view statement, bool numbered) {
  int count = 0;
  char quote = 0;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (quote != 0) {
      // In 'it''s ?' the second quote closes the literal and the third opens it again, so the "?"
      // is still seen as quoted and not counted.
      if (c == quote) quote = 0;  // a doubled quote reopens at once
    } else if (c == '"' || c == '`' || c == '\'') {
      quote = c;
    } else if (!numbered && c == '?') {
      ++count;
    } else if (numbered && c == '$') {
      int n = 0;
      while (i + 1 < statement.size() && std::isdigit(static_cast<unsigned char>(statement[i + 1]))) {
        n = n * 10 + (statement[++i] - '0');
      }
      // Takes the highest number, not the number of marks: "a = $2 OR b = $1 OR c = $2" has two
      // parameters.
      count = std::max(count, n);
    }
  }
  return count;
}

std::string Nulls(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += i == 0 ? "NULL" : ", NULL";
  return text;
}

}  // namespace

std::optional<std::string> SqlEngineUnavailable(std::string_view engine) {
  if (engine == "sqlite") {
    if (Program("sqlite3").empty()) return MissingTool("the sqlite3 shell is not installed");
    return std::nullopt;
  }
  std::vector<const char*> variables;
  const char* client = nullptr;
  if (engine == "mysql") {
    variables = {"PLIVEX_TEST_MYSQL_SOCKET", "PLIVEX_TEST_MYSQL_USER"};
    client = "mariadb";
  } else if (engine == "pgsql") {
    variables = {"PLIVEX_TEST_PGSQL_HOST", "PLIVEX_TEST_PGSQL_PORT", "PLIVEX_TEST_PGSQL_USER"};
    client = "psql";
  } else {
    return "unknown engine " + std::string(engine);
  }
  // `client` is set by now, since every branch that leaves it null has returned.
  if (Program(client).empty()) return MissingTool(std::string(client) + " is not installed");
  for (const char* variable : variables) {
    if (Env(variable).empty()) {
      return MissingTool(std::string(variable) +
                         " is not set: run the tests through make test or scripts/test-engines.sh run");
    }
  }
  return std::nullopt;
}

SqlDatabase::SqlDatabase(std::string_view engine) : engine_(engine), name_(UniqueName()) {
  if (engine_ == "mysql") {
    // An empty database name leaves the argument out, as the new database cannot be selected
    // before it exists.
    Client("", fmt::format("CREATE DATABASE `{}` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;", name_), false);
  } else if (engine_ == "pgsql") {
    // psql has to connect to some database, and PostgreSQL cannot drop the one a session is
    // connected to, so creating and dropping both go through "postgres".
    Client("postgres", fmt::format("CREATE DATABASE \"{}\";", name_), false);
  }
}

SqlDatabase::~SqlDatabase() {
  if (engine_ == "mysql") {
    // IF EXISTS keeps this quiet when a script has already dropped the database.
    Client("", fmt::format("DROP DATABASE IF EXISTS `{}`;", name_), false);
  } else if (engine_ == "pgsql") {
    Client("postgres", fmt::format("DROP DATABASE IF EXISTS \"{}\";", name_), false);
  }
}

// `database` matters only for the servers and `query` only for SQLite, where it turns headers off;
// the other two clients get flags that leave column names out in any case.
RunResult SqlDatabase::Client(std::string_view database, std::string_view script, bool query) {
  if (engine_ == "sqlite") {
    // Makes the shell stop at the first error instead of going on with the rest of the script.
    std::vector<std::string> args = {"-bail"};
    if (query) args.emplace_back("-noheader");
    args.push_back(dir_.Join("db.sqlite"));
    // SQLite keeps the foreign key setting per connection, so it has to be sent again with every
    // script.
    return RunProgram(Program("sqlite3"),
                      {.args = args, .stdin_text = "PRAGMA foreign_keys=ON;\n" + std::string(script) + "\n"});
  }
  if (engine_ == "mysql") {
    std::vector<std::string> args = {"--socket=" + Env("PLIVEX_TEST_MYSQL_SOCKET"),
                                     "--user=" + Env("PLIVEX_TEST_MYSQL_USER"), "--batch", "--skip-column-names"};
    if (!database.empty()) args.emplace_back(database);
    return RunProgram(Program("mariadb"), {.args = args, .stdin_text = std::string(script)});
  }
  // -X skips the user's psqlrc, and -A with -t prints bare rows. Without ON_ERROR_STOP, psql would
  // continue after a failed statement and could still exit with 0.
  std::vector<std::string> args = {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                                   "-h", Env("PLIVEX_TEST_PGSQL_HOST"), "-p", Env("PLIVEX_TEST_PGSQL_PORT"),
                                   "-U", Env("PLIVEX_TEST_PGSQL_USER"), "-d", std::string(database)};
  return RunProgram(Program("psql"),
                    {.args = args, .env = {{"PGOPTIONS", "--client-min-messages=warning"}},
                     .stdin_text = std::string(script)});
}

std::string SqlDatabase::Run(std::string_view script) {
  RunResult result = Client(name_, script, false);
  // Any text on standard error counts as a failure, even with status 0, so a mere warning is
  // reported too.
  if (result.status == 0 && result.err.empty()) return "";
  return fmt::format("status {}: {}{}", result.status, result.err, result.out);
}

// Builds a script that makes the engine compile one statement and, with `run`, also execute it
// with NULL for each parameter. It only returns the text; preparing, executing and deallocating
// must reach the engine in one script, because a prepared statement lives only as long as its
// session.
std::string SqlDatabase::PrepareScript(std::string_view statement, bool run) const {
  std::string_view body = statement;
  // Trailing semicolons and white space are cut, as in "SELECT 1; " to "SELECT 1", because the
  // body is placed inside other statements that add their own ending.
  while (!body.empty() && (body.back() == ';' || std::isspace(static_cast<unsigned char>(body.back())))) {
    body.remove_suffix(1);
  }
  std::string script;
  if (engine_ == "sqlite") {
    // EXPLAIN compiles without running; the shell leaves unbound parameters NULL.
    script = fmt::format("EXPLAIN {0};\n{1}", body, run ? std::string(body) + ";\n" : "");
  } else if (engine_ == "mysql") {
    std::string literal;
    // The statement becomes a quoted literal, where a quote or a backslash must be doubled to
    // stand for itself: name = 'a' turns into name = ''a''.
    for (char c : body) {
      if (c == '\'' || c == '\\') literal += c;
      literal += c;
    }
    // Counted on the body, not on the escaped literal, whose doubled quotes would change what lies
    // inside quotes.
    const int count = ParameterCount(body, false);
    script = "PREPARE q FROM '" + literal + "';\n";
    // The USING and parenthesized forms need at least one value, so a statement without parameters
    // gets a plain EXECUTE. Two parameters give "EXECUTE q USING NULL, NULL;".
    if (run) script += count == 0 ? "EXECUTE q;\n" : "EXECUTE q USING " + Nulls(count) + ";\n";
    script += "DEALLOCATE PREPARE q;\n";
  } else {
    const int count = ParameterCount(body, true);
    script = "PREPARE q AS " + std::string(body) + ";\n";
    if (run) script += count == 0 ? "EXECUTE q;\n" : "EXECUTE q(" + Nulls(count) + ");\n";
    script += "DEALLOCATE q;\n";
  }
  return script;
}

// Describes columns, indexes and foreign keys as one line each, such as "users.id bigint NO" for a
// column that takes no NULL. UNION removes duplicate lines and ORDER BY 1 sorts them, so the
// result does not depend on the order of creation. Type and key spellings are the engine's own:
// compare texts of the same engine only.
std::string SqlDatabase::Catalog() {
  std::string query;
  if (engine_ == "sqlite") {
    query =
        "SELECT m.name || '.' || p.name || ' ' || p.type || ' ' || CASE p.\"notnull\" WHEN 1 THEN 'NO' ELSE 'YES' END "
        "FROM sqlite_master m, pragma_table_info(m.name) p "
        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite_%' "
        "UNION SELECT m.name || ' index ' || i.name || CASE i.\"unique\" WHEN 1 THEN ' unique' ELSE '' END "
        "FROM sqlite_master m, pragma_index_list(m.name) i WHERE m.type = 'table' "
        "UNION SELECT m.name || ' key ' || k.\"from\" || ' ' || k.\"table\" FROM sqlite_master m, "
        "pragma_foreign_key_list(m.name) k WHERE m.type = 'table' ORDER BY 1;";
  } else if (engine_ == "mysql") {
    query =
        "SELECT CONCAT(table_name, '.', column_name, ' ', column_type, ' ', is_nullable) FROM "
        "information_schema.columns WHERE table_schema = DATABASE() "
        "UNION SELECT DISTINCT CONCAT(table_name, ' index ', index_name, IF(non_unique = 0, ' unique', '')) "
        "FROM information_schema.statistics "
        "WHERE table_schema = DATABASE() "
        "UNION SELECT CONCAT(table_name, ' key ', constraint_name) FROM information_schema.table_constraints "
        "WHERE constraint_schema = DATABASE() AND constraint_type = 'FOREIGN KEY' ORDER BY 1;";
  } else {
    // Joining text with NULL gives NULL, so COALESCE turns the missing length of a type such as
    // integer into "" and keeps the line; a column of length 255 shows "character varying(255)".
    query =
        "SELECT table_name || '.' || column_name || ' ' || data_type || COALESCE('(' || character_maximum_length || "
        "')', '') || ' ' || is_nullable FROM information_schema.columns WHERE table_schema = 'public' "
        "UNION SELECT tablename || ' index ' || indexname || CASE WHEN indexdef LIKE 'CREATE UNIQUE %' THEN ' unique' "
        "ELSE '' END FROM pg_indexes WHERE schemaname = 'public' "
        "UNION SELECT table_name || ' key ' || constraint_name FROM information_schema.table_constraints "
        "WHERE constraint_schema = 'public' AND constraint_type = 'FOREIGN KEY' ORDER BY 1;";
  }
  return Client(name_, query, true).out;
}

// SQLite names a key by its column because its key list has no constraint names; the servers name
// it by its constraint.
std::string SqlDatabase::KeyActions() {
  std::string query;
  if (engine_ == "sqlite") {
    query =
        "SELECT m.name || ' key ' || k.\"from\" || ' on update ' || k.on_update || ' on delete ' || k.on_delete "
        "FROM sqlite_master m, pragma_foreign_key_list(m.name) k WHERE m.type = 'table' ORDER BY 1;";
  } else if (engine_ == "mysql") {
    query =
        "SELECT CONCAT(table_name, ' key ', constraint_name, ' on update ', update_rule, ' on delete ', delete_rule) "
        "FROM information_schema.referential_constraints WHERE constraint_schema = DATABASE() ORDER BY 1;";
  } else {
    // In PostgreSQL referential_constraints does not hold the table's name, so it is joined in
    // from table_constraints.
    query =
        "SELECT t.table_name || ' key ' || r.constraint_name || ' on update ' || r.update_rule || ' on delete ' || "
        "r.delete_rule FROM information_schema.referential_constraints r JOIN information_schema.table_constraints t "
        "ON t.constraint_schema = r.constraint_schema AND t.constraint_name = r.constraint_name "
        "WHERE r.constraint_schema = 'public' ORDER BY 1;";
  }
  return Client(name_, query, true).out;
}

std::string SqlDatabase::Tables() {
  std::string query;
  if (engine_ == "sqlite") {
    // Names starting with "sqlite_" belong to SQLite's internal tables, such as sqlite_sequence,
    // and are left out.
    query = "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY 1;";
  } else if (engine_ == "mysql") {
    query = "SELECT table_name FROM information_schema.tables WHERE table_schema = DATABASE() ORDER BY 1;";
  } else {
    query = "SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' ORDER BY 1;";
  }
  return Client(name_, query, true).out;
}

// Gives standard output alone, as the catalog readers do; use Run where the status or the error
// text matters.
std::string SqlDatabase::Query(std::string_view sql) { return Client(name_, sql, true).out; }

}  // namespace plivex::testing
