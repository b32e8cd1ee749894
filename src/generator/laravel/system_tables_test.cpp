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
#include "generator/laravel/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"

namespace plivex::generator::laravel {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Yaml = std::map<std::string, std::string>;  // schema name → schema file

schema::SchemaCollection Schemas(const Yaml& files) {
  schema::SchemaCollection schemas;
  for (const auto& [name, yaml] : files) test::Add(schemas, name, yaml);
  return schemas;
}

struct Step {
  Yaml schemas;
  std::function<void(GenerateMigrationsOptions&)> adjust = nullptr;
};

// Runs one after another, each with the lock of the one before and dated a
// month after it.
std::vector<MigrationFile> RunScenario(const std::vector<Step>& runs) {
  std::vector<MigrationFile> all;
  std::optional<lock::SnapshotMap> previous;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const schema::SchemaCollection schemas = Schemas(runs[i].schemas);
    GenerateMigrationsOptions options{.timestamp = fmt::format("2000_{:02d}_01_000000", i + 1),
                                      .enum_strategy = "string"};
    lock::DiffResult diff;
    if (previous) {
      diff = lock::DiffSnapshots(&*previous, lock::BuildSnapshot(schemas), &schemas);
      options.diff = &diff;
      options.prev_snapshots = &*previous;
    }
    if (runs[i].adjust) runs[i].adjust(options);
    Result<std::vector<MigrationFile>> files = GenerateMigrations(schemas, options);
    EXPECT_TRUE(files.has_value()) << files.error().message();
    if (files) all.insert(all.end(), files->begin(), files->end());
    previous = lock::BuildSnapshot(schemas);
  }
  return all;
}

std::string Manifest(const std::vector<MigrationFile>& files) {
  std::string text;
  for (const MigrationFile& file : files) {
    text += fmt::format("{}\t{}\t{}\t{}\n", file.file_name, file.type, fmt::join(file.tables, ","), file.schema_name);
  }
  return text;
}

// The golden directory holds the manifest of every file and the content of
// the files of the tables given.
void ExpectGolden(const std::string& dir_name, const std::vector<MigrationFile>& files,
                  const std::set<std::string>& tables) {
  const fs::path dir = fs::path(PLIVEX_TESTDATA) / dir_name;
  std::vector<const MigrationFile*> kept;
  for (const MigrationFile& file : files) {
    if (file.tables.size() == 1 && tables.contains(file.tables.front())) kept.push_back(&file);
  }
  if (std::getenv("PLIVEX_UPDATE_GOLDEN") != nullptr) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "manifest.txt", std::ios::binary) << Manifest(files);
    for (const MigrationFile* file : kept) std::ofstream(dir / file->file_name, std::ios::binary) << file->content;
  }
  ASSERT_TRUE(fs::exists(dir / "manifest.txt")) << dir << " (regenerate with PLIVEX_UPDATE_GOLDEN=1)";
  EXPECT_EQ(Manifest(files), plivex::testing::ReadFile((dir / "manifest.txt").string()));
  std::size_t golden_files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    golden_files += entry.path() != dir / "manifest.txt";
  EXPECT_EQ(golden_files, kept.size()) << "stale or missing files in " << dir;
  for (const MigrationFile* file : kept) {
    SCOPED_TRACE(file->file_name);
    ASSERT_TRUE(fs::exists(dir / file->file_name));
    EXPECT_EQ(file->content, plivex::testing::ReadFile((dir / file->file_name).string()));
  }
}

// Every file passes `php -l`; all of them, in file-name order, run up() and
// then down() through the harness on every driver.
void ExpectRunsInHarness(const std::vector<MigrationFile>& files) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << "php is not installed";
  plivex::testing::TempDir dir;
  std::set<std::string> names;
  for (const MigrationFile& file : files) {
    dir.Write({{file.file_name, file.content}});
    EXPECT_TRUE(names.insert(file.file_name).second) << "two files named " << file.file_name;
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(dir.Join(name));
    EXPECT_EQ(test::PhpLint(*php, paths.back()), "") << name;
  }
  for (std::string_view driver : test::kDrivers) {
    SCOPED_TRACE(driver);
    EXPECT_EQ(test::RunHarness(*php, std::string(driver), paths), "");
  }
}

Names FileNames(const std::vector<MigrationFile>& files) {
  Names names;
  for (const MigrationFile& file : files) names.push_back(file.file_name + " " + file.schema_name);
  return names;
}

std::string Statement(const ColumnMethod& column) {
  return column.IsConditional() ? FormatConditionalColumn(column) : FormatColumnMethod(column);
}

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
  const std::vector<Case> cases = {
      {"native", "$table->enum('status', ['temporary', 'permanent'])->default('temporary');"},
      {"string", "$table->string('status', 50)->default('temporary');"},
      {"", "$table->string('status', 50)->default('temporary');"},
      {"anything", "$table->string('status', 50)->default('temporary');"},
      {"conditional",
       "            if ($driver === 'sqlite') {\n"
       "                $table->string('status', 50)->default('temporary');\n"
       "            } else {\n"
       "                $table->enum('status', ['temporary', 'permanent'])->default('temporary');\n"
       "            }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strategy);
    EXPECT_EQ(Statement(FilesStatusColumn(c.strategy)), c.want);
    EXPECT_EQ(ColumnOf(GenerateFilesTableBlueprint(c.strategy), "status"), FilesStatusColumn(c.strategy));
  }
  EXPECT_EQ(GenerateFilesTableBlueprint(), GenerateFilesTableBlueprint(""));
}

TEST(AuditsTableTest, KeyColumnsFollowTheirIdTypes) {
  struct Case {
    std::string user_pk_type;
    std::string want;
  };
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
    if (!c.externally_managed.empty()) schemas.at(c.externally_managed).options->externally_managed = true;
    EXPECT_EQ(HasAuditLog(schemas, c.switch_on), c.want);
  }
}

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
    for (const std::string& name : FileNames(RunScenario(c.runs))) {
      if (name.ends_with("__system_files")) system.push_back(name);
    }
    EXPECT_EQ(system, c.want);
  }
}

TEST(SystemTableMigrationsTest, AuditsTableFollowsTheSwitchAndTheSchemas) {
  const Yaml users = {{"User", "properties:\n  name:\n    type: String\n"}};
  const Yaml users_logged = {{"User", "options:\n  audit:\n    log: true\nproperties:\n  name:\n    type: String\n"}};
  auto on = [](GenerateMigrationsOptions& o) { o.audit_log = true; };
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
           o.enum_strategy = "native";
           o.audit_log = true;
           o.user_pk_type = "Uuid";
         }}}},
      {"system/string", {{schemas, [](auto& o) { o.audit_log = true; }}}},
      {"system/conditional", {{schemas, [](auto& o) { o.enum_strategy = "conditional"; }}}},
      // Then the switch goes off and the table goes.
      {"system/audits_dropped",
       {{schemas, [](auto& o) { o.audit_log = true; }}, {schemas, [](auto& o) { o.prev_audit_log = true; }}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::vector<MigrationFile> files = RunScenario(c.runs);
    ExpectGolden(c.dir, files, {"files", "audits"});
    ExpectRunsInHarness(files);
  }
}

}  // namespace
}  // namespace plivex::generator::laravel
