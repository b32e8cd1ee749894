// Alter migrations, produced the way a generating run produces them: the
// previous and current schemas are snapshotted and diffed, and the run of
// the current ones renders the modified table. Each scenario's alter file is
// kept in testdata/alter/<scenario>.php; after a deliberate change,
// regenerate with PLIVEX_UPDATE_GOLDEN=1 and review the diff. Every alter
// file must also pass `php -l` and run through the harness of
// testdata/harness, up() and down(), after the creates of the previous
// schemas.

#include "generator/laravel/alter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "compound/registry.h"
#include "generator/laravel/generate.h"
#include "generator/tables/order.h"
#include "generator/laravel/table_model.h"
#include "generator/laravel/test_support.h"
#include "json/value.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "testing/golden.h"

namespace plivex::generator::laravel {
namespace {

namespace fs = std::filesystem;
using YamlSchemas = std::map<std::string, std::string>;  // schema name → YAML

// Both runs of Generate get this same timestamp. The golden test expects the alter a day later, at
// 2000_01_02_000000, so in name order it comes after the creates that carry 2000_01_01.
constexpr std::string_view kBase = "2000_01_01_000000";

// The usual target of the associations. Its YAML is the same before and after in each scenario
// that uses it, so it adds no second alter file to the one the golden test allows.
const std::string kNamedUser = "properties:\n  name:\n    type: String\n";

// The map hands its schemas over in name order, whatever order a scenario lists them in. Each call
// parses the YAML afresh, so the before and after collections share nothing.
schema::SchemaCollection AlterCollection(const YamlSchemas& schemas) {
  schema::SchemaCollection collection;
  for (const auto& [name, yaml] : schemas) test::Add(collection, name, yaml);
  return collection;
}

// One change of the schemas, as two generating runs with a lock between
// them see it.
struct Scenario {
  // The name has to be unique: two scenarios sharing one would compare against the same golden
  // file, and the count of files at the end of the golden test would fall short of the number of
  // scenarios. It also labels failures, and one test looks up "add_belongs_to" by it.
  std::string name = {};  // testdata/alter/<name>.php
  // Both maps hold complete sets of schemas, not differences, so a schema that does not change
  // still has to be repeated in the after map.
  YamlSchemas before = {};
  YamlSchemas after = {};
  // Applies to both runs, so a scenario cannot express a switch of strategy between them.
  schema::EnumStrategy enum_strategy = schema::EnumStrategy::kString;
  // When false, Generate passes a null registry rather than an empty one.
  bool japan = false;  // the "japan" type pack is enabled
};

// The files of the first run (every create) and of the second (from the
// diff), each run as the command line makes it.
struct Runs {
  // Left empty by the test of successive alters, which puts the files of each run in second.
  std::vector<MigrationFile> first;
  // Holds every file of the run, not just the alters; Alters picks those out.
  std::vector<MigrationFile> second;
};

// Runs the generator twice with one options object. The first call has no diff and so creates all
// tables; then the snapshot of the old schemas is diffed against that of the new ones, and the
// second call renders what changed. A failed call is reported and leaves its vector empty, so a
// caller that goes on to count alters finds none.
Runs Generate(const Scenario& s) {
  // The options keep only a pointer to the registry, so it is declared first and stays alive
  // through both calls.
  compound::Registry registry;
  if (s.japan) registry.RegisterBuiltIn("japan");
  const schema::SchemaCollection before = AlterCollection(s.before);
  const schema::SchemaCollection after = AlterCollection(s.after);
  GenerateMigrationsOptions options{.registry = s.japan ? &registry : nullptr,
                                    .timestamp = std::string(kBase),
                                    .enum_strategy = s.enum_strategy};
  Runs runs;
  Result<std::vector<MigrationFile>> first = GenerateMigrations(before, options);
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and cannot
  // be used in a function that returns one. That is why the result is tested again before it is
  // dereferenced.
  EXPECT_TRUE(first.has_value()) << first.error().message();
  if (first) runs.first = std::move(*first);

  // The snapshot stands in for the lock file that would lie between two real runs. It must be a
  // named local, since both the diff and the options of the second run take its address.
  const lock::SnapshotMap previous = lock::BuildSnapshot(before);
  const lock::DiffResult diff = lock::DiffSnapshots(&previous, lock::BuildSnapshot(after), &after);
  // The diff and the previous snapshots are set only after the first call, which must see neither.
  // Both are borrowed pointers to locals of this function, valid until the second call has
  // returned. The other options carry over unchanged.
  options.diff = &diff;
  options.prev_snapshots = &previous;
  Result<std::vector<MigrationFile>> second = GenerateMigrations(after, options);
  EXPECT_TRUE(second.has_value()) << second.error().message();
  if (second) runs.second = std::move(*second);
  return runs;
}

// Selects by file name, not by the type field, which the golden test then checks separately. The
// pointers refer into the vector passed in, so that vector must outlive the result and must not be
// resized meanwhile.
std::vector<const MigrationFile*> Alters(const std::vector<MigrationFile>& files) {
  std::vector<const MigrationFile*> alters;
  for (const MigrationFile& file : files) {
    if (file.file_name.find("_alter_") != std::string::npos) alters.push_back(&file);
  }
  return alters;
}

// Builds one entry of a "properties:" block: the name is indented by two spaces, and the body must
// bring its own four spaces and end in a line break. Property("title", "    type: String\n") gives
// "  title:\n    type: String\n", so entries can be joined by plain concatenation. The name goes
// in as it stands, so one that needs YAML quotes must bring them.
std::string Property(std::string_view name, std::string_view body) {
  return "  " + std::string(name) + ":\n" + std::string(body);
}

// The text ends right after the target line, still at the level of the association's own keys. A
// caller can therefore append "    unique: true\n" or "    onDelete: CASCADE\n" directly, and it
// belongs to this association until the next Property begins.
std::string BelongsTo(std::string_view name, std::string_view target) {
  return Property(name, "    type: Association\n    relation: ManyToOne\n    target: " + std::string(target) + "\n");
}

// A new scenario has to change exactly one table, because the golden test asserts a single alter
// with a single table, and it needs its own file in testdata/alter. Schemas that are only there as
// targets must be the same on both sides. The list is built anew on each call, so a test that
// keeps a pointer or iterator into it has to store the vector first.
std::vector<Scenario> Scenarios() {
  const std::string title = Property("title", "    type: String\n");
  // Ends inside the properties block, so appending a Property adds a property, while options have
  // to be put in front of it: "options:\n  softDelete: true\n" + posts.
  const std::string posts = "properties:\n" + title;
  // Two entries are easy to misread. In modify_key_unique the trailing "unique: true" belongs to
  // the association just before it, so the flag moves from editor to owner. In long_names the
  // table name has 56 characters, and "_title_index" adds 12, which makes a default index name of
  // 68 and so passes the limit of 64.
  return {
      {.name = "add_column",
       .before = {{"Post", "properties:\n" + Property("body", "    type: Text\n")}},
       .after = {{"Post", "properties:\n" + Property("body", "    type: Text\n") +
                              Property("title", "    type: String\n    length: 200\n")}}},
      // Index modifiers become statements of their own on an existing table.
      {.name = "add_unique_column",
       .before = {{"Post", posts}},
       .after = {{"Post", posts + Property("slug", "    type: String\n    unique: true\n")}}},
      {.name = "add_primary_column",
       .before = {{"Region", "options:\n  id: false\n  timestamps: false\nproperties:\n" + title}},
       .after = {{"Region", "options:\n  id: false\n  timestamps: false\nproperties:\n" + title +
                                Property("code", "    type: String\n    length: 8\n    primary: true\n")}}},
      // A pivot table keyed by its two columns cannot take a second
      // primary key: the composite one goes first and returns in down().
      {.name = "pivot_gains_primary_key",
       .before = {{"Role", posts},
                  {"User", "properties:\n" + Property("roles", "    type: Association\n    relation: ManyToMany\n"
                                                                "    target: Role\n")},
                  {"RoleUser", "kind: pivot\npivotFor: [Role, User]\noptions:\n  id: false\nproperties:\n" + title}},
       .after = {{"Role", posts},
                 {"User", "properties:\n" + Property("roles", "    type: Association\n    relation: ManyToMany\n"
                                                               "    target: Role\n")},
                 {"RoleUser", "kind: pivot\npivotFor: [Role, User]\noptions:\n  id: false\nproperties:\n" + title +
                                  Property("code", "    type: String\n    length: 8\n    primary: true\n")}}},
      // The driver test of an enum with a string form on SQLite, and of a
      // generated column, indented inside the column test.
      {.name = "add_conditional_columns",
       .before = {{"Post", posts}},
       .after = {{"Post", posts + Property("status", "    type: Enum\n    enum: [draft, published]\n") +
                              Property("shout", "    type: String\n    storedAs: \"upper(title)\"\n")}},
       .enum_strategy = schema::EnumStrategy::kConditional},
      {.name = "add_belongs_to",
       .before = {{"User", kNamedUser}, {"Post", posts}},
       .after = {{"User", kNamedUser}, {"Post", posts + BelongsTo("author", "User")}}},
      // The index added beside a new column is dropped first in down().
      {.name = "add_index_and_property",
       .before = {{"User", kNamedUser}, {"Post", posts + BelongsTo("author", "User")}},
       .after = {{"User", kNamedUser},
                 {"Post", "options:\n  indexes:\n    - columns: [code, author]\n    - columns: [title]\n"
                          "      unique: true\n      name: uniq_title\nproperties:\n" +
                              title + BelongsTo("author", "User") + Property("code", "    type: String\n")}}},
      {.name = "add_compound",
       .before = {{"Customer", "properties:\n" + Property("note", "    type: Text\n")}},
       .after = {{"Customer", "properties:\n" + Property("note", "    type: Text\n") +
                                  Property("name", "    type: JapaneseName\n    filterable: true\n")}},
       .japan = true},
      {.name = "add_morph_to",
       .before = {{"Post", posts}, {"Comment", "properties:\n" + Property("body", "    type: Text\n")}},
       .after = {{"Post", posts},
                 {"Comment", "properties:\n" + Property("body", "    type: Text\n") +
                                 Property("commentable",
                                          "    type: Association\n    relation: MorphTo\n    targets: [Post]\n")}}},
      // One audit column switched on, another off (the removal carries no
      // snapshot of its own).
      {.name = "audit_columns",
       .before = {{"Post", "options:\n  audit:\n    updatedBy: true\nproperties:\n" + title}},
       .after = {{"Post", "options:\n  audit:\n    createdBy: true\nproperties:\n" + title}}},
      // Every kind of removed property; the removed index of a removed
      // column goes first and is not restored.
      {.name = "remove_properties",
       .before = {{"User", kNamedUser},
                  {"Tag", "properties:\n" + Property("label", "    type: String\n")},
                  {"Comment", "properties:\n" + BelongsTo("post", "Post")},
                  {"Post", "options:\n  indexes:\n    - columns: [body]\nproperties:\n" + title +
                               Property("body", "    type: Text\n") + BelongsTo("author", "User") +
                               Property("comments", "    type: Association\n    relation: OneToMany\n"
                                                    "    target: Comment\n    mappedBy: post\n") +
                               Property("tags", "    type: Association\n    relation: ManyToMany\n    target: Tag\n") +
                               Property("cover", "    type: File\n") +
                               Property("attachable",
                                        "    type: Association\n    relation: MorphTo\n    targets: [User]\n") +
                               Property("address", "    type: JapaneseAddress\n    nullable: true\n")}},
       .after = {{"User", kNamedUser},
                 {"Tag", "properties:\n" + Property("label", "    type: String\n")},
                 {"Comment", "properties:\n" + BelongsTo("post", "Post")},
                 {"Post", posts}},
       .japan = true},
      // A renamed key column gets its constraint again under its new name.
      {.name = "rename_properties",
       .before = {{"User", kNamedUser},
                  {"Post", "properties:\n" + title + BelongsTo("author", "User") +
                               Property("name", "    type: JapaneseName\n") +
                               Property("attachable",
                                        "    type: Association\n    relation: MorphTo\n    targets: [User]\n")}},
       .after = {{"User", kNamedUser},
                 {"Post", "properties:\n" + Property("headline", "    type: String\n    renamedFrom: title\n") +
                              Property("writer", "    type: Association\n    relation: ManyToOne\n"
                                                 "    target: User\n    renamedFrom: author\n") +
                              Property("fullName", "    type: JapaneseName\n    renamedFrom: name\n") +
                              Property("owner", "    type: Association\n    relation: MorphTo\n"
                                                "    targets: [User]\n    renamedFrom: attachable\n")}},
       .japan = true},
      // Only modifications: no down line.
      {.name = "modify_columns",
       .before = {{"Post", "properties:\n" + Property("title", "    type: String\n    length: 100\n") +
                               Property("slug", "    type: String\n    unique: true\n") +
                               Property("address", "    type: JapaneseAddress\n")}},
       .after = {{"Post", "properties:\n" + Property("title", "    type: String\n    length: 200\n") +
                              Property("slug", "    type: String\n    unique: true\n    nullable: true\n") +
                              Property("address", "    type: JapaneseAddress\n    nullable: true\n")}},
       .japan = true},
      // A changed unique flag is an index statement of its own.
      {.name = "modify_unique",
       .before = {{"Post", "properties:\n" + Property("slug", "    type: String\n") +
                               Property("code", "    type: String\n    unique: true\n")}},
       .after = {{"Post", "properties:\n" + Property("slug", "    type: String\n    unique: true\n") +
                              Property("code", "    type: String\n")}}},
      // A to-one key's unique flag swaps its unique index for the plain
      // one, the new index first (MySQL drops no index its key needs).
      {.name = "modify_key_unique",
       .before = {{"User", kNamedUser},
                  {"Post", posts + BelongsTo("owner", "User") + BelongsTo("editor", "User") + "    unique: true\n"}},
       .after = {{"User", kNamedUser},
                 {"Post", posts + BelongsTo("owner", "User") + "    unique: true\n" + BelongsTo("editor", "User")}}},
      {.name = "add_unique_key",
       .before = {{"User", kNamedUser}, {"Post", posts}},
       .after = {{"User", kNamedUser},
                 {"Post", posts + Property("profile", "    type: Association\n    relation: OneToOne\n"
                                                      "    target: User\n    nullable: true\n    unique: true\n")}}},
      {.name = "index_changes",
       .before = {{"Post", "options:\n  indexes:\n    - columns: [title]\n      type: fulltext\n"
                           "    - columns: [title, body]\n      unique: true\n    - columns: [body]\n"
                           "      name: body_lookup\nproperties:\n" +
                               title + Property("body", "    type: String\n")}},
       .after = {{"Post", "options:\n  indexes:\n    - columns: [title]\n    - columns: [body, title]\n"
                          "      name: body_title\nproperties:\n" +
                              title + Property("body", "    type: String\n")}}},
      // Default names over 64 characters are shortened as the create step
      // shortens them, in the tests, the statements and the drops.
      {.name = "long_names",
       .before = {{"User", kNamedUser},
                  {"Post", "options:\n  tableName: " + std::string(56, 'p') +
                               "\n  indexes:\n    - columns: [title]\nproperties:\n" + title +
                               BelongsTo("author", "User")}},
       .after = {{"User", kNamedUser},
                 {"Post", "options:\n  tableName: " + std::string(56, 'p') + "\nproperties:\n" + title +
                              BelongsTo("editor", "User") +
                              Property("reference", "    type: String\n    unique: true\n")}}},
      // No database changes a key's delete action in place.
      {.name = "change_on_delete",
       .before = {{"User", kNamedUser}, {"Post", posts + BelongsTo("author", "User") + "    onDelete: CASCADE\n"}},
       .after = {{"User", kNamedUser},
                 {"Post", posts + BelongsTo("author", "User") + "    onDelete: SET NULL\n    nullable: true\n"}}},
      {.name = "switch_soft_delete_on",
       .before = {{"Post", posts}},
       .after = {{"Post", "options:\n  softDelete: true\n" + posts}}},
      // down() makes the dropped columns again, as the previous run made them.
      {.name = "switch_options_off",
       .before = {{"Post", "options:\n  softDelete: true\n" + posts}},
       .after = {{"Post", "options:\n  timestamps: false\n" + posts}}},
      {.name = "primary_key_changed",
       .before = {{"Price", "options:\n  id: false\n  primaryKey: [code]\nproperties:\n" +
                                Property("code", "    type: String\n    length: 8\n") +
                                Property("region", "    type: String\n    length: 8\n")}},
       .after = {{"Price", "options:\n  id: false\n  primaryKey: [code, region]\nproperties:\n" +
                               Property("code", "    type: String\n    length: 8\n") +
                               Property("region", "    type: String\n    length: 8\n")}}},
      {.name = "other_connection",
       .before = {{"Report", "connection: reporting\nproperties:\n" + title}},
       .after = {{"Report", "connection: reporting\nproperties:\n" + title +
                                Property("kind", "    type: Enum\n    enum: [daily, weekly]\n") +
                                Property("source", "    type: String\n    unique: true\n")}},
       .enum_strategy = schema::EnumStrategy::kConditional},
      // Names that need escaping inside PHP's single quotes.
      {.name = "quoting",
       .before = {{"Note", "connection: \"arch'ive\"\noptions:\n  tableName: \"o'neil_notes\"\n  indexes:\n    - columns: [\"it's\"]\n"
                           "      name: \"idx_it's\"\nproperties:\n" +
                               Property("\"it's\"", "    type: String\n") + Property("body", "    type: Text\n")}},
       .after = {{"Note", "connection: \"arch'ive\"\noptions:\n  tableName: \"o'neil_notes\"\nproperties:\n" +
                              Property("\"it\\\\s\"", "    type: String\n    renamedFrom: \"it's\"\n") +
                              Property("mood", "    type: Enum\n    enum: [\"it's\", \"a\\\\b\"]\n")}},
       .enum_strategy = schema::EnumStrategy::kConditional},
  };
}

// The scenario's name is used unchanged as the file's stem, so it may hold only characters that
// are valid in a file name.
fs::path GoldenPath(const std::string& name) { return fs::path(PLIVEX_TESTDATA) / "alter" / (name + ".php"); }

// Works in two halves. The loop compares each scenario with its golden file; the count afterwards
// catches what the loop cannot see, a golden file whose scenario was renamed or removed and which
// no comparison opens any more.
TEST(AlterGoldenTest, ScenariosMatchTheirGoldenFiles) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    // Must stay a named local of the loop body, because the alters collected next are pointers
    // into runs.second.
    Runs runs = Generate(s);
    std::vector<const MigrationFile*> alters = Alters(runs.second);
    // Fatal, because front() on an empty vector is undefined. It leaves the whole test, so
    // scenarios after a failing one are not compared in that run, nor are the files counted.
    ASSERT_EQ(alters.size(), 1u);
    const MigrationFile& alter = *alters.front();
    EXPECT_EQ(alter.type, schema::MigrationKind::kAlter);
    ASSERT_EQ(alter.tables.size(), 1u);
    // The table name comes from the file's own record, so this checks that the name and the record
    // agree. The date is kBase moved on by one day, with the time unchanged.
    EXPECT_EQ(alter.file_name, "2000_01_02_000000_alter_" + alter.tables.front() + "_table.php");
    plivex::testing::ExpectGolden(GoldenPath(s.name).string(), alter.content);
  }
  std::size_t kept = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(PLIVEX_TESTDATA) / "alter")) {
    // The comparison adds 1 for a .php file and 0 for anything else, so other files in the
    // directory do not disturb the count.
    kept += entry.path().extension() == ".php";
  }
  EXPECT_EQ(kept, Scenarios().size()) << "stale files in testdata/alter";
}

// The creates of the first run and every file of the second, in the order
// Laravel runs them (by name).
std::vector<std::string> WriteRuns(const plivex::testing::TempDir& dir, const std::vector<Runs>& runs) {
  // Collects bare names first and turns them into paths only at the end, so that the order depends
  // on the names alone. For kBase this puts the 2000_01_01 creates before the 2000_01_02 alter.
  // The order matters to the callers: they hand the list to the harness as it is, and one of them
  // relies on the alter being last.
  std::vector<std::string> names;
  for (const Runs& r : runs) {
    // Both lists are written in the same way, so it makes no difference to the result which of the
    // two a caller has filled.
    for (const auto* files : {&r.first, &r.second}) {
      for (const MigrationFile& file : *files) {
        dir.Write({{file.file_name, file.content}});
        names.push_back(file.file_name);
      }
    }
  }
  // The sort serves two purposes: it gives the running order, and it brings equal names together,
  // which std::unique needs because it removes only neighbouring duplicates. A name that occurs in
  // more than one run is therefore listed, and run, once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::string> paths;
  for (const std::string& name : names) paths.push_back(dir.Join(name));
  return paths;
}

// The two checks take different inputs: the lint reads the golden files on disk, the harness runs
// freshly generated files. They speak of the same PHP only as long as the golden test passes.
TEST(AlterHarnessTest, AltersAreValidPhpAndRunAfterThePreviousCreates) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << plivex::testing::MissingTool("php is not installed");
  std::vector<std::string> goldens;
  // Gathered over all scenarios and drivers and handed over in one call after the loop, instead of
  // one harness call for each pair.
  std::vector<test::HarnessRun> harness_runs;
  std::vector<std::string> run_names;
  // A list keeps its elements where they are when it grows, whereas a vector would have to move
  // the directories already made. The paths in harness_runs point into them, so the list must
  // outlive the call at the end of the test.
  std::list<plivex::testing::TempDir> dirs;  // until the batch has run
  for (const Scenario& s : Scenarios()) {
    goldens.push_back(GoldenPath(s.name).string());
    // WriteRuns takes a series of runs, so the single pair is wrapped in a vector.
    const std::vector<Runs> runs = {Generate(s)};
    const std::vector<std::string> files = WriteRuns(dirs.emplace_back(), runs);
    // The PHP is generated once for a scenario and the same files are run on each driver, so any
    // difference between databases has to be settled inside the migration itself.
    for (std::string_view driver : test::kDrivers) {
      harness_runs.push_back({std::string(driver), files});
      // Pushed in step with harness_runs: the name at an index labels the run at the same index,
      // so the two pushes must stay together.
      run_names.push_back(s.name + " on " + std::string(driver));
    }
  }
  test::ExpectLintClean(*php, goldens);
  test::ExpectRunsPass(*php, harness_runs, run_names);
}

// An alter that stopped after adding its column, as MySQL leaves it (no
// transactional DDL), runs again: the column test skips the column, the
// key and the index are still added, and down() removes all three.
TEST(AlterHarnessTest, HalfAppliedAlterRunsAgain) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << plivex::testing::MissingTool("php is not installed");
  // Stored in a local because the iterator found next points into it.
  const std::vector<Scenario> scenarios = Scenarios();
  auto s = std::find_if(scenarios.begin(), scenarios.end(), [](const Scenario& s) { return s.name == "add_belongs_to"; });
  // If the scenario is renamed, the test stops here instead of dereferencing the end iterator.
  ASSERT_NE(s, scenarios.end());
  const std::vector<Runs> runs = {Generate(*s)};
  plivex::testing::TempDir dir;
  std::vector<std::string> files = WriteRuns(dir, runs);
  // The name sorts after the creates, which carry 2000_01_01_000000, and before the alter at
  // 2000_01_02_000000. Its place by name thus agrees with the place it is given in the list below.
  const std::string half = dir.Join("2000_01_01_999999_half_applied.php");
  // Plays the part of the interrupted alter: up() adds author_id alone, without its key or index.
  // Its down() is empty on purpose, so that removing the column is left entirely to the down() of
  // the real alter.
  dir.Write({{"2000_01_01_999999_half_applied.php",
              "<?php\n"
              "use Illuminate\\Database\\Migrations\\Migration;\n"
              "use Illuminate\\Database\\Schema\\Blueprint;\n"
              "use Illuminate\\Support\\Facades\\Schema;\n"
              "return new class extends Migration {\n"
              "    public function up(): void {\n"
              "        Schema::table('posts', function (Blueprint $table) {\n"
              "            $table->unsignedBigInteger('author_id');\n"
              "        });\n"
              "    }\n"
              "    public function down(): void {}\n"
              "};\n"}});
  // The list is sorted, so the alter is its last element and the half-applied step goes directly
  // before it. Appending it instead would run it after the alter, on a table that already has the
  // column.
  files.insert(files.end() - 1, half);
  // Guards the insertion above: if another file sorted last, the half-applied step would stand in
  // the wrong place and the run would prove nothing about a repeated alter.
  ASSERT_NE(files.back().find("_alter_posts_table.php"), std::string::npos);
  // Run on MySQL alone, since the half-applied state being imitated comes from its lack of
  // transactional DDL.
  EXPECT_EQ(test::RunHarness(*php, "mysql", files), "");
}

// Several runs with a lock between them: each alter must run on the table
// the earlier ones left, so the key and index names made from columns have
// to stay in step with renames.
TEST(AlterHarnessTest, SuccessiveAltersRunOneAfterAnother) {
  std::optional<std::string> php = test::FindPhp();
  if (!php) GTEST_SKIP() << plivex::testing::MissingTool("php is not installed");
  // Each entry is the complete set of schemas at that point, compared with the entry before it. A
  // renamedFrom is written only in the version that makes the rename: the last version keeps
  // handle and no longer says that it was slug.
  const std::vector<YamlSchemas> versions = {
      {{"User", kNamedUser}, {"Post", "properties:\n" + Property("title", "    type: String\n")}},
      // Add a column, two associations and an index.
      {{"User", kNamedUser},
       {"Post", "options:\n  indexes:\n    - columns: [slug, author]\nproperties:\n" +
                    Property("title", "    type: String\n") + Property("slug", "    type: String\n") +
                    BelongsTo("author", "User") +
                    Property("attachable", "    type: Association\n    relation: MorphTo\n    targets: [User]\n")}},
      // Rename the associations and the column; make the title unique.
      {{"User", kNamedUser},
       {"Post", "options:\n  indexes:\n    - columns: [handle, writer]\nproperties:\n" +
                    Property("title", "    type: String\n    unique: true\n") +
                    Property("handle", "    type: String\n    renamedFrom: slug\n") +
                    Property("writer", "    type: Association\n    relation: ManyToOne\n    target: User\n"
                                       "    renamedFrom: author\n") +
                    Property("owner", "    type: Association\n    relation: MorphTo\n    targets: [User]\n"
                                      "    renamedFrom: attachable\n")}},
      // Drop the index, the associations and the title's uniqueness.
      {{"User", kNamedUser},
       {"Post", "properties:\n" + Property("title", "    type: String\n") + Property("handle", "    type: String\n")}},
  };
  std::vector<Runs> runs;
  // Plays the lock between runs. It is empty during the first round, where the diff is given a
  // null pointer instead of an empty map.
  lock::SnapshotMap previous;
  for (std::size_t i = 0; i < versions.size(); ++i) {
    SCOPED_TRACE(i);
    const schema::SchemaCollection schemas = AlterCollection(versions[i]);
    const lock::SnapshotMap current = lock::BuildSnapshot(schemas);
    // Null for the first version means that there is no earlier state, so its run gives the
    // creates. From the second version on, the diff is against the snapshot saved at the end of
    // the round before.
    const lock::DiffResult diff = lock::DiffSnapshots(i == 0 ? nullptr : &previous, current, &schemas);
    // Each round is a month after the last: 2000_01_01, 2000_02_01, 2000_03_01 and 2000_04_01. The
    // two-digit month makes name order equal to running order, and the gap leaves room for an
    // alter dated later than its base, as the one-day step in the golden test shows.
    GenerateMigrationsOptions options{.timestamp = fmt::format("2000_{:02}_01_000000", i + 1),
                                      .diff = &diff,
                                      .enum_strategy = schema::EnumStrategy::kString,
                                      .lock_version = static_cast<std::int64_t>(i),
                                      .prev_snapshots = &previous};
    Result<std::vector<MigrationFile>> files = GenerateMigrations(schemas, options);
    ASSERT_TRUE(files.has_value()) << files.error().message();
    // The first version has no table to alter yet. Each later one changes Post and leaves User
    // alone, so exactly one alter must come out.
    if (i > 0) {
      EXPECT_EQ(Alters(*files).size(), 1u);
    }
    // Creates and alters alike go into second, since WriteRuns does not tell the two lists apart.
    runs.push_back(Runs{.first = {}, .second = std::move(*files)});
    // Has to come last in the round: the options given to GenerateMigrations point at previous,
    // which must still hold the older state during that call.
    previous = current;
  }
  plivex::testing::TempDir dir;
  // The iterator pair copies every run but the last, that is versions 0 to 2, which add and rename
  // but do not yet drop the associations. Running them separately shows whether a failure comes
  // from the removals of the last version or from the steps before them.
  const std::vector<std::string> reversible = WriteRuns(dir, {runs.begin(), runs.end() - 1});
  // Writes the earlier files a second time into the same directory and adds those of the last
  // version. The list returned before stays usable, because the names and the contents are the
  // same.
  const std::vector<std::string> all = WriteRuns(dir, runs);
  std::vector<test::HarnessRun> harness_runs;
  for (std::string_view driver : test::kDrivers) {
    // The runs are pushed in pairs, the shorter series at an even index and the full one right
    // after it. The checking loop steps by two and reads i and i + 1, so a further run per driver
    // would need both places changed.
    harness_runs.push_back({std::string(driver), reversible});
    harness_runs.push_back({std::string(driver), all});
  }
  const std::vector<std::string> results = test::RunHarnessBatch(*php, harness_runs);
  for (std::size_t i = 0; i < harness_runs.size(); i += 2) {
    SCOPED_TRACE(harness_runs[i].driver);
    EXPECT_EQ(results[i], "");
    // A removal's down() makes its columns, keys and indexes again, so the
    // alters before it roll back too, down to nothing.
    EXPECT_EQ(results[i + 1], "");
  }
}

// Direct calls, for what a diff cannot produce or the golden files do not
// single out.

schema::LoadedSchema Posts() {
  // The schema shared by the direct calls: two plain columns and one association, whose property
  // author becomes the column author_id. That difference lets the tests see whether a property
  // name was resolved through the schema or only snake-cased.
  return test::ParseSchema("Post", "properties:\n" + Property("title", "    type: String\n") +
                                       Property("code", "    type: String\n") + BelongsTo("author", "User"));
}

// The collection holds Post alone, so the target of author, User, cannot be looked up in it. The
// expected statements still give author_id as an unsignedBigInteger.
TableBlueprint PostsBlueprint(const schema::LoadedSchema& posts) {
  schema::SchemaCollection schemas;
  schemas["Post"] = posts;
  return SchemaToBlueprint(posts, schemas,
                           BlueprintContext{.enum_strategy = schema::EnumStrategy::kString});
}

// Fills in only the action, the schema and the property. The payloads from and to and the details
// stay unset, and a test adds just those its action needs.
lock::SchemaChange Change(std::string_view action, std::string property = "") {
  return lock::SchemaChange{.action = std::string(action), .schema = "Post", .property = std::move(property)};
}

// The text between the opening of a method's table closure and its end.
std::string Body(const MigrationFile& file, std::string_view method) {
  // Finds the method first and searches for the closure from there, because up() and down() each
  // have one. The method must exist in the file and contain a table closure.
  std::size_t start = file.content.find(fmt::format("public function {}(): void", method));
  // The 2 skips the brace and its line break, so the result begins with the indentation of the
  // first statement.
  start = file.content.find("{\n", file.content.find("function (Blueprint $table)", start)) + 2;
  // Stops at the first line that closes with exactly eight spaces before the brace. The statements
  // are indented by at least twelve, so the end of a nested if block does not match. The last line
  // break is left out, which is why the expected texts end without one.
  return file.content.substr(start, file.content.find("\n        });", start) - start);
}

// Each case has to give no value at all, not a migration with an empty body.
TEST(RenderAlterMigrationTest, NothingToWriteGivesNoFile) {
  const schema::LoadedSchema posts = Posts();
  struct Case {
    std::string name;
    std::vector<lock::SchemaChange> changes;
  };
  // The old column name is read from the details under "from", not from the from payload, which
  // holds the old definition. Here only the payload is set, so there is no name to rename from and
  // the change is passed over.
  lock::SchemaChange renamed_without_old_name = Change(lock::kPropertyRenamed, "code");
  renamed_without_old_name.from = lock::PropertySnapshot{.type = "String"};
  // The payload is a bare JSON string where an index record is expected, so it yields no columns
  // to index.
  lock::SchemaChange index_of_another_kind = Change(lock::kIndexAdded);
  index_of_another_kind.to = json::Value("title");
  // The property case names "missing" and "gone", neither of which is in the blueprint of Posts; a
  // property that does exist would give a statement, as the next test shows for author.
  const std::vector<Case> cases = {
      {"no changes", {}},
      {"options and policies", {Change(lock::kOptionChanged), Change(lock::kPolicyChanged)}},
      {"schema-level actions",
       {Change(lock::kSchemaAdded), Change(lock::kConnectionMoved), Change(lock::kInitial), Change("unknown")}},
      {"a property that has no column", {Change(lock::kPropertyAdded, "missing"), Change(lock::kPropertyModified, "gone")}},
      {"a rename without its old name", {renamed_without_old_name}},
      {"an index payload that is no index", {index_of_another_kind}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RenderAlterMigration(&posts, PostsBlueprint(posts), nullptr, c.changes, "t"), std::nullopt);
  }
}

// A modification is written from the current blueprint alone, so there is no old definition here
// to put back, and down() gets a comment in place of a statement.
TEST(RenderAlterMigrationTest, ModificationsAloneLeaveDownToTheUser) {
  const schema::LoadedSchema posts = Posts();
  std::optional<MigrationFile> file = RenderAlterMigration(
      &posts, PostsBlueprint(posts), nullptr, {Change(lock::kPropertyModified, "author")}, "2000_01_02_000000");
  ASSERT_TRUE(file.has_value());
  // The property author is resolved to its column author_id. The change stands without a
  // surrounding column test, unlike the guarded additions and removals.
  EXPECT_EQ(Body(*file, "up"), "            $table->unsignedBigInteger('author_id')->change();");
  EXPECT_EQ(Body(*file, "down"), "            // Reverse changes manually if needed");
  // The timestamp appears in the name exactly as passed in. The one-day step seen in the golden
  // test is therefore not made by this function.
  EXPECT_EQ(file->file_name, "2000_01_02_000000_alter_posts_table.php");
  EXPECT_EQ(file->tables, std::vector<std::string>{"posts"});
  EXPECT_EQ(file->schema_name, "");
}

// A lock read back holds plain JSON where the diff holds records; both give
// the same statements.
TEST(RenderAlterMigrationTest, PayloadsReadBackFromALockGiveTheSameFile) {
  // Builds the same four changes twice, once with typed records and once with the payloads turned
  // into JSON, and renders both. The equality check shows that the two agree, and the literal
  // texts after it show that they agree on the right statements.
  const schema::LoadedSchema posts = Posts();
  lock::SchemaChange added = Change(lock::kIndexAdded);
  added.to = lock::IndexSnapshot{.columns = {"code", "author"}, .unique = true};
  lock::SchemaChange removed = Change(lock::kPropertyRemoved, "editor");
  // The current schema has no editor any more, so its column name, foreign key and index can only
  // be worked out from this payload: a ManyToOne association gives editor_id and
  // posts_editor_id_index.
  removed.from = lock::PropertySnapshot{.type = "Association", .relation = "ManyToOne", .target = "User"};
  lock::SchemaChange renamed = Change(lock::kPropertyRenamed, "code");
  renamed.from = lock::PropertySnapshot{.type = "String"};
  // A rename needs both parts: the details give the old name, old_code, while the payload above
  // gives the old definition.
  renamed.details = {{"from", json::Value("old_code")}};
  lock::SchemaChange key = Change(lock::kPrimaryKeyChanged);
  key.from = std::vector<std::string>{"title"};
  // Names properties, not columns; the expected statement has author_id in place of author.
  key.to = std::vector<std::string>{"code", "author"};
  const std::vector<lock::SchemaChange> typed = {added, removed, renamed, key};

  std::vector<lock::SchemaChange> read_back;
  // Taken by value because the loop below overwrites its payloads, and typed must keep its records
  // for the other rendering.
  for (lock::SchemaChange change : typed) {
    for (lock::ChangeValue* value : {&change.from, &change.to}) {
      // An unset payload stays unset, as with the missing to of a removal. Encoding it would put a
      // JSON value where there was none.
      if (value->IsZero()) continue;
      Result<json::Value> json = value->EncodeJson();
      ASSERT_TRUE(json.has_value());
      *value = *json;
    }
    read_back.push_back(change);
  }
  // A list of names read back may hold other values, which are skipped.
  json::Array mixed = {json::Value("code"), json::Value(7), json::Value("author")};
  // The last element is the primary key change, because typed lists it last. With the 7 skipped,
  // the list comes down to code and author, the same key as in the typed change, so the two files
  // must still be equal.
  read_back.back().to = json::Value(mixed);

  std::optional<MigrationFile> want = RenderAlterMigration(&posts, PostsBlueprint(posts), nullptr, typed, "t");
  std::optional<MigrationFile> got = RenderAlterMigration(&posts, PostsBlueprint(posts), nullptr, read_back, "t");
  ASSERT_TRUE(want.has_value());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->content, want->content);
  // The foreign key of editor_id goes before its index, and both go before the column: MySQL
  // refuses to drop an index that a key still needs. Each of these drops has its own test, so a
  // repeated run passes over what is already gone.
  EXPECT_EQ(Body(*got, "up"),
            "            if (in_array(['editor_id'], array_column(Schema::getForeignKeys('posts'), 'columns'), true)) {\n"
            "                $table->dropForeign(['editor_id']);\n"
            "            }\n"
            "            if (Schema::hasIndex('posts', 'posts_editor_id_index')) {\n"
            "                $table->dropIndex('posts_editor_id_index');\n"
            "            }\n"
            "            if (! Schema::hasIndex('posts', ['code', 'author_id'], 'unique')) {\n"
            "                $table->unique(['code', 'author_id']);\n"
            "            }\n"
            "            if (Schema::hasColumn('posts', 'editor_id')) {\n"
            "                $table->dropColumn('editor_id');\n"
            "            }\n"
            "            $table->renameColumn('old_code', 'code');\n"
            "            $table->dropPrimary();\n"
            "            $table->primary(['code', 'author_id']);");
  // The rename and the key swap are turned round, with the old key taken from the from payload of
  // the change. In this call down() has no line for editor_id.
  EXPECT_EQ(Body(*got, "down"),
            "            $table->dropUnique(['code', 'author_id']);\n"
            "            $table->renameColumn('code', 'old_code');\n"
            "            $table->dropPrimary();\n"
            "            $table->primary(['title']);");
}

// With no usable snapshot there is no sign of an association, so the name is only snake-cased,
// legacyCode to legacy_code, and neither a foreign key nor an index is dropped.
TEST(RenderAlterMigrationTest, RemovalPayloadOfAnotherKindCountsAsAPlainColumn) {
  const schema::LoadedSchema posts = Posts();
  lock::SchemaChange removed = Change(lock::kPropertyRemoved, "legacyCode");
  removed.from = json::Value("not a snapshot");
  std::optional<MigrationFile> file = RenderAlterMigration(&posts, PostsBlueprint(posts), nullptr, {removed}, "t");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(Body(*file, "up"),
            "            if (Schema::hasColumn('posts', 'legacy_code')) {\n"
            "                $table->dropColumn('legacy_code');\n"
            "            }");
}

TEST(RenderAlterMigrationTest, PrimaryKeyFromNoneOnlyAddsAndDownOnlyDrops) {
  const schema::LoadedSchema posts = Posts();
  lock::SchemaChange key = Change(lock::kPrimaryKeyChanged);
  // A JSON null is a payload that is present but holds no key. It must count as no previous key;
  // otherwise up() would try to drop a primary key that the table does not have.
  key.from = json::Value();  // written null
  key.to = std::vector<std::string>{"code"};
  std::optional<MigrationFile> file = RenderAlterMigration(&posts, PostsBlueprint(posts), nullptr, {key}, "t");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(Body(*file, "up"), "            $table->primary(['code']);");
  EXPECT_EQ(Body(*file, "down"), "            $table->dropPrimary();");
}

// Without the schema, property names are only snake-cased.
TEST(RenderAlterMigrationTest, WithoutTheSchemaNamesAreOnlySnakeCased) {
  // Used only to build the blueprint; the renderer itself gets a null schema.
  const schema::LoadedSchema posts = Posts();
  lock::SchemaChange key = Change(lock::kPrimaryKeyChanged);
  // With the schema at hand the same name would give author_id, as in the test of the payloads
  // read back. Without it nothing tells that author is an association, so it stays author.
  key.to = std::vector<std::string>{"author"};
  std::optional<MigrationFile> file = RenderAlterMigration(nullptr, PostsBlueprint(posts), nullptr, {key}, "t");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(Body(*file, "up"), "            $table->primary(['author']);");
}

TEST(AlterFormatTest, DropIndex) {
  struct Case {
    IndexDefinition index;
    std::string want;
  };
  // A name takes precedence over the columns; without one the columns are always written as an
  // array, even a single one, because Laravel reads a string argument as the name of the index and
  // derives the default name only from an array. In the last case the one backslash of the name is
  // doubled for PHP's single quotes.
  const std::vector<Case> cases = {
      {{.columns = {"a", "b"}, .name = "named"}, "$table->dropIndex('named');"},
      {{.columns = {"a"}}, "$table->dropIndex(['a']);"},
      {{.columns = {"a", "b"}, .unique = true}, "$table->dropUnique(['a', 'b']);"},
      {{}, "$table->dropIndex([]);"},
      {{.columns = {"it's"}, .unique = true, .name = "a\\b"}, "$table->dropUnique('a\\\\b');"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDropIndex(c.index), c.want);
  }
}

TEST(AlterFormatTest, RetryableAddedIndexNamesItByNameOrColumns) {
  struct Case {
    IndexDefinition index;
    std::string want;
  };
  // Without a name the test looks for the columns together with the kind, 'unique'; with a name
  // the name is enough. In the adding statement a single column is written as a string and several
  // as an array. Both cases go through the connection 'r', which the test must name as well, or it
  // would look at another database.
  const std::vector<Case> cases = {
      {{.columns = {"slug"}, .unique = true},
       "if (! Schema::connection('r')->hasIndex('posts', ['slug'], 'unique')) {\n"
       "    $table->unique('slug');\n"
       "}\n"},
      {{.columns = {"a", "b"}, .name = "ab"},
       "if (! Schema::connection('r')->hasIndex('posts', 'ab')) {\n"
       "    $table->index(['a', 'b'], 'ab');\n"
       "}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // A new emitter for each case, since the text it returns is all that was printed to it.
    tables::Emitter out;
    PrintRetryableAddedIndex(out, "r", "posts", c.index);
    EXPECT_EQ(out.text(), c.want);
  }
}

// The guard indents the statement's lines, never the inside of a text
// literal: the comment reaches the column as the schema gives it.
TEST(AlterFormatTest, RetryableAddedColumnKeepsALineBreakOfItsTextAsItStands) {
  // The comment holds a real line break, which becomes part of the PHP literal. Indenting the
  // second line would add spaces to the text stored in the database.
  const ColumnMethod column{.name = "note",
                            .method = "string",
                            .args = {Arg("note")},
                            .modifiers = {{.method = "comment", .args = {Arg("one\ntwo")}}}};
  tables::Emitter out;
  // Holds the indentation for as long as the variable lives, so it needs a name; an unnamed result
  // would be destroyed at once, before anything is printed.
  auto closure = out.Indent("            ");
  PrintRetryableAddedColumn(out, "", "posts", "note", column);
  // The guard starts at twelve spaces and the statement at sixteen, but "two" starts at the left
  // margin.
  EXPECT_EQ(out.text(),
            "            if (! Schema::hasColumn('posts', 'note')) {\n"
            "                $table->string('note')->comment('one\n"
            "two');\n"
            "            }\n");
}

TEST(AlterFormatTest, WithoutInlineIndexModifiersStripsTheColumnAndItsFallback) {
  // The column carries primary and its fallback carries unique, each flag in one place only, so
  // the test fails if either of the two is not searched.
  const ColumnMethod column{
      .name = "code",
      .method = "enum",
      .modifiers = {{.method = "primary"}, {.method = "nullable"}},
      .fallback = {ColumnMethod{.name = "code", .method = "string", .modifiers = {{.method = "unique"}}}},
      .fallback_drivers = {"sqlite"},
  };
  // The flags are gathered over the column and its fallback together. They are how a caller learns
  // that an index has to be added as a statement of its own after the modifiers are stripped.
  StrippedColumn stripped = WithoutInlineIndexModifiers(column);
  EXPECT_TRUE(stripped.had_unique);
  EXPECT_TRUE(stripped.had_primary);
  // Only the index modifiers go; nullable belongs to the column definition and has to remain.
  EXPECT_EQ(stripped.column.modifiers, std::vector<ColumnModifier>{{.method = "nullable"}});
  // Fatal because front() follows, and it also shows that the fallback column itself is kept, only
  // without its modifier.
  ASSERT_EQ(stripped.column.fallback.size(), 1u);
  EXPECT_TRUE(stripped.column.fallback.front().modifiers.empty());
  // The driver list has to survive the stripping, since it says where the fallback is used instead
  // of the enum.
  EXPECT_EQ(stripped.column.fallback_drivers, column.fallback_drivers);
}

}  // namespace
}  // namespace plivex::generator::laravel
