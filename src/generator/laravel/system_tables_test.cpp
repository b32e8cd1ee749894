/*
 * Checks the two system tables at three levels. Single columns are printed and compared as PHP
 * statements, and HasAuditLog is asked directly about small collections. Scenarios then run the
 * generator once or twice, each run with the snapshots of the one before, and compare the names of
 * the system-table files. The last test compares whole migrations with golden files and runs them
 * through the PHP harness. In a scenario, run one is dated 2000_01_01 and run two 2000_02_01,
 * which explains the dates in the expected names.
 */
#include "generator/laravel/system_tables.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "generator/laravel/generate.h"
#include "generator/laravel/render.h"
#include "generator/laravel/scenario_support.h"
#include "generator/laravel/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"

namespace plivex::generator::laravel {
namespace {

using namespace scenario;

// The column must print at least one line, as pop_back needs a text that is not empty. Only the
// final line break goes; those inside a conditional column's if and else stay and are part of what
// is compared.
std::string Statement(const ColumnMethod& column) {
  tables::Emitter out;
  PrintColumn(out, column);
  std::string text = out.Take();
  text.pop_back();  // the line break
  return text;
}

// The reference points into the blueprint, so with a temporary blueprint it holds only to the end
// of the full expression; use it inside the assertion and do not store it. A missing column is
// reported and replaced by an empty one, so the test goes on without reading through null.
const ColumnMethod& ColumnOf(const TableBlueprint& blueprint, std::string_view name) {
  const ColumnMethod* column = blueprint.FindColumn(name);
  EXPECT_NE(column, nullptr) << name;
  static const ColumnMethod kNone;
  return column != nullptr ? *column : kNone;
}

TEST(FilesTableTest, StatusColumnFollowsTheEnumStrategy) {
  struct Case {
    std::string strategy;
    std::string want;
  };
  // An empty or unknown strategy name is expected to act as "string". The conditional case is the
  // only one that prints more than one line.
  const std::vector<Case> cases = {
      {"native", "$table->enum('status', ['temporary', 'permanent'])->default('temporary');"},
      {"string", "$table->string('status', 50)->default('temporary');"},
      {"", "$table->string('status', 50)->default('temporary');"},
      {"anything", "$table->string('status', 50)->default('temporary');"},
      {"conditional",
       "if ($driver === 'sqlite') {\n"
       "    $table->string('status', 50)->default('temporary');\n"
       "} else {\n"
       "    $table->enum('status', ['temporary', 'permanent'])->default('temporary');\n"
       "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    const schema::EnumStrategy strategy = schema::EnumStrategyOf(c.strategy);
    EXPECT_EQ(Statement(FilesStatusColumn(strategy)), c.want);
    // Ties the table to the column function, so the statements checked above also hold for the
    // column inside the blueprint.
    EXPECT_EQ(ColumnOf(GenerateFilesTableBlueprint(strategy), "status"), FilesStatusColumn(strategy));
  }
  EXPECT_EQ(GenerateFilesTableBlueprint(), GenerateFilesTableBlueprint(schema::EnumStrategy::kString));
}

TEST(AuditsTableTest, KeyColumnsFollowTheirIdTypes) {
  struct Case {
    std::string user_pk_type;
    std::string want;
  };
  // Id types are matched by exact case: "uuid" is unknown and falls back to the big integer, just
  // as the empty type does.
  const std::vector<Case> cases = {
      {"Uuid", "$table->uuid('user_id')->nullable();"},
      {"Int", "$table->unsignedInteger('user_id')->nullable();"},
      {"", "$table->unsignedBigInteger('user_id')->nullable();"},
      {"uuid", "$table->unsignedBigInteger('user_id')->nullable();"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user_pk_type);
    const TableBlueprint audits = GenerateAuditsTableBlueprint(c.user_pk_type, "BigInt");
    EXPECT_EQ(Statement(ColumnOf(audits, "user_id")), c.want);
    // The audited key stays a big integer while the user's type varies, which shows that the two
    // columns do not share a type; the check after the loop varies the audited one instead.
    EXPECT_EQ(Statement(ColumnOf(audits, "auditable_id")), "$table->unsignedBigInteger('auditable_id');");
  }
  EXPECT_EQ(Statement(ColumnOf(GenerateAuditsTableBlueprint("", "Ulid"), "auditable_id")),
            "$table->ulid('auditable_id');");
}

TEST(HasAuditLogTest, AnObjectSchemaOfThisProjectWithTheLogOn) {
  struct Case {
    std::string name;
    Yaml schemas;
    bool switch_on;
    bool want;
    std::string externally_managed = {};
  };
  // Each text is a run of top-level YAML keys, so a kind line can be put in front of it, as the
  // pivot case does. That pivot has its log on and the switch is on too, yet it calls for no
  // table.
  const std::string log_on = "options:\n  audit:\n    log: true\nproperties: {}\n";
  const std::string log_off = "options:\n  audit:\n    log: false\nproperties: {}\n";
  const std::string plain = "properties: {}\n";
  const std::vector<Case> cases = {
      {"no schema", {}, true, false},
      {"switch on", {{"User", plain}}, true, true},
      {"switch off", {{"User", plain}}, false, false},
      {"a schema turns it on", {{"User", plain}, {"Post", log_on}}, false, true},
      {"a schema cannot turn it off", {{"User", log_off}}, true, true},
      {"only an externally managed object schema", {{"User", log_on}}, true, false, "User"},
      {"no object schema",
       {{"Status", "kind: enum\nvalues: [a]\n"}, {"RoleUser", "kind: pivot\n" + log_on}},
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection schemas = Schemas(c.schemas);
    // The flag is set on the loaded schema and not in its YAML. This needs a schema that has an
    // options section, which the log text gives User; at() throws for a name that is not in the
    // collection.
    if (!c.externally_managed.empty()) schemas.at(c.externally_managed).options->externally_managed = true;
    EXPECT_EQ(HasAuditLog(schemas, c.switch_on), c.want);
  }
}

// The files table is dated after the schema's own: with base 2000_01_01_000000, Doc takes second 0
// and files second 1. The expected name is the same for the schema with its migrations off. A
// partial's File property brings no table, and a second run that finds the property in its
// snapshots adds no second create.
TEST(SystemTableMigrationsTest, FilesTableWhenWantedAndNotThereYet) {
  const Yaml file_property = {{"Doc", "properties:\n  scan:\n    type: File\n"}};
  const Yaml plain = {{"Doc", "properties:\n  title:\n    type: String\n"}};
  auto enabled = [](GenerateMigrationsOptions& o) { o.files_enabled = true; };
  struct Case {
    std::string name;
    std::vector<Step> runs;
    Names want;  // the files-table files of all runs
  };
  const std::vector<Case> cases = {
      {"a file section alone", {{plain, enabled}}, {"2000_01_01_000001_create_files_table.php __system_files"}},
      {"a File property", {{file_property}}, {"2000_01_01_000001_create_files_table.php __system_files"}},
      {"a File property of a schema without migrations",
       {{{{"Doc", "options:\n  migrations: false\nproperties:\n  scan:\n    type: File\n"}}}},
       {"2000_01_01_000001_create_files_table.php __system_files"}},
      {"a File property of a partial",
       {{{{"Doc", "kind: partial\ntarget: X\nproperties:\n  scan:\n    type: File\n"}}}},
       {}},
      {"a File property in the lock",
       {{file_property}, {file_property, enabled}},
       {"2000_01_01_000001_create_files_table.php __system_files"}},
      {"forced, with its kept timestamp",
       {{file_property},
        {file_property,
         [](auto& o) {
           // The options keep a pointer to this map and the generator reads it after the lambda
           // has returned, so the map has to be static. With it the forced second run, though
           // dated in February, gives the create its January name again.
           static const std::map<std::string, std::string> kKept = {{"files", "2000_01_01_000001"}};
           o.existing_timestamps = &kKept;
           o.force = true;
         }}},
       {"2000_01_01_000001_create_files_table.php __system_files",
        "2000_01_01_000001_create_files_table.php __system_files"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names system;
    // A name here is the file name, a space and the schema name, so the ending picks the files of
    // this table and leaves out those of Doc.
    for (const std::string& name : FileNames(RunScenario(c.runs))) {
      if (name.ends_with("__system_files")) system.push_back(name);
    }
    EXPECT_EQ(system, c.want);
  }
}

// A drop is dated a day past the run's base plus the alter counter: the second run starts at
// 2000_02_01_000000, so its first alter is 2000_02_02_000000. When the schema's own log goes off
// the drop gets 000001, as one alter timestamp was drawn before it in that run. The forced case
// keeps no timestamps, so its second create has a February name.
TEST(SystemTableMigrationsTest, AuditsTableFollowsTheSwitchAndTheSchemas) {
  const Yaml users = {{"User", "properties:\n  name:\n    type: String\n"}};
  const Yaml users_logged = {{"User", "options:\n  audit:\n    log: true\nproperties:\n  name:\n    type: String\n"}};
  auto on = [](GenerateMigrationsOptions& o) { o.audit_log = true; };
  // Sets only the recorded switch and leaves the present one at its default, which makes the run
  // one where the log has just been turned off.
  auto was_on = [](GenerateMigrationsOptions& o) { o.prev_audit_log = true; };
  struct Case {
    std::string name;
    std::vector<Step> runs;
    Names want;  // the system-table files of all runs
  };
  const std::vector<Case> cases = {
      {"switched on", {{users, on}}, {"2000_01_01_000001_create_audits_table.php __system_audits"}},
      {"on by a schema", {{users_logged}}, {"2000_01_01_000001_create_audits_table.php __system_audits"}},
      {"still on",
       {{users, on}, {users, [](auto& o) { o.audit_log = o.prev_audit_log = true; }}},
       {"2000_01_01_000001_create_audits_table.php __system_audits"}},
      {"switched off",
       {{users, on}, {users, was_on}},
       {"2000_01_01_000001_create_audits_table.php __system_audits",
        "2000_02_02_000000_drop_audits_table.php __system_audits"}},
      {"the schema's log off",
       {{users_logged}, {users}},
       {"2000_01_01_000001_create_audits_table.php __system_audits",
        "2000_02_02_000001_drop_audits_table.php __system_audits"}},
      // The lock's switch was on, but no object schema needed the table.
      {"never created", {{{}, on}, {users, was_on}}, {}},
      {"forced",
       {{users, on}, {users, [](auto& o) { o.audit_log = o.prev_audit_log = o.force = true; }}},
       {"2000_01_01_000001_create_audits_table.php __system_audits",
        "2000_02_01_000001_create_audits_table.php __system_audits"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names system;
    for (const std::string& name : FileNames(RunScenario(c.runs))) {
      if (name.ends_with("__system_audits")) system.push_back(name);
    }
    EXPECT_EQ(system, c.want);
  }
}

// One schema serves all cases: its File property calls for the files table, and its Uuid key sets
// the type of fileable_id and auditable_id. The audits table comes only where a case turns the log
// on, so the conditional case covers files alone.
TEST(SystemTableGoldenTest, FilesAndAuditsTables) {
  const Yaml schemas = {
      {"User", "options:\n  id: Uuid\nproperties:\n  name:\n    type: String\n  avatar:\n    type: File\n"},
  };
  struct Case {
    std::string dir;
    std::vector<Step> runs;
  };
  const std::vector<Case> cases = {
      {"system/native",
       {{schemas,
         [](auto& o) {
           o.enum_strategy = schema::EnumStrategy::kNative;
           o.audit_log = true;
           // The acting user's key type is an option of its own and is not read from the User
           // schema here, so it is set to match that schema's id.
           o.user_pk_type = "Uuid";
         }}}},
      {"system/string", {{schemas, [](auto& o) { o.audit_log = true; }}}},
      {"system/conditional", {{schemas, [](auto& o) { o.enum_strategy = schema::EnumStrategy::kConditional; }}}},
      // Then the switch goes off and the table goes.
      {"system/audits_dropped",
       {{schemas, [](auto& o) { o.audit_log = true; }}, {schemas, [](auto& o) { o.prev_audit_log = true; }}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::vector<MigrationFile> files = RunScenario(c.runs);
    // The manifest lists every file of the scenario, User's included, but only the contents of
    // these two tables' files are compared.
    ExpectGolden(c.dir, files, {"files", "audits"});
    // Comes after the golden check because it skips when PHP is not installed; the comparison for
    // this directory is done by then. For the dropped table, going down also runs the rollback of
    // the drop, which has to make the table again before its create is undone.
    ExpectRunsInHarness(files);
  }
}

}  // namespace
}  // namespace plivex::generator::laravel
