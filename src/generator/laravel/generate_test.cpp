/*
 * Checks GenerateMigrations through its results: schema collections are built from YAML text, a
 * run is made, and the file names, and in some tests the contents, are compared with expected
 * ones. A full run needs just the schemas and options, while an incremental one goes through
 * Incremental, which snapshots and diffs two collections and lends out pointers to its own
 * members. With the fixed base and lock version 0, a create's second is its place in the sorted
 * schemas, and alters and drops start one day later. The expected lists are in emission order,
 * which is not date order: an alter may stand before a create dated earlier.
 */
#include "generator/laravel/generate.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "generator/laravel/test_support.h"
#include "generator/laravel/timestamp.h"
#include "lock/diff.h"
#include "lock/snapshot.h"
#include "yaml/json_form.h"

namespace plivex::generator::laravel {
namespace {

using test::Add;
using Names = std::vector<std::string>;

// A base given here keeps the clock out of the run, so whole file names can be compared. Tests
// that need other options copy it and change the copy.
const GenerateMigrationsOptions kFixed{.timestamp = "2000_01_01_000000", .enum_strategy = schema::EnumStrategy::kString};

// The indentation makes the result one entry under "properties:\n", and the closing newline lets
// several be joined. The target need not be added yet, which is what allows two schemas to refer
// to each other.
std::string BelongsToYaml(std::string property, std::string target) {
  return "  " + property + ":\n    type: Association\n    relation: ManyToOne\n    target: " + target + "\n";
}

// A failed run is reported here with its message and gives an empty list, so the caller's
// comparison with a non-empty list fails as well instead of reading a missing value.
Names FileNames(const Result<std::vector<MigrationFile>>& files) {
  Names names;
  if (!files) {
    ADD_FAILURE() << files.error().message();
    return names;
  }
  for (const MigrationFile& file : *files) names.push_back(file.file_name);
  return names;
}

// An incremental run from the previous schemas to the current ones.
struct Incremental {
  // Must stay declared before `diff`: members are initialized in declaration order, and `diff` is
  // computed from the address of this one.
  lock::SnapshotMap previous;
  lock::DiffResult diff;

  // The current snapshot is a temporary that is needed just for the diff. The previous one is
  // kept, because a run also reads it through `prev_snapshots`.
  Incremental(const schema::SchemaCollection& before, const schema::SchemaCollection& now)
      : previous(lock::BuildSnapshot(before)), diff(lock::DiffSnapshots(&previous, lock::BuildSnapshot(now), &now)) {}

  // Takes the options by value, so kFixed or the caller's own stay unchanged. The result points
  // into this object, which must therefore outlive every GenerateMigrations call made with it.
  GenerateMigrationsOptions Options(GenerateMigrationsOptions options = kFixed) const {
    options.diff = &diff;
    options.prev_snapshots = &previous;
    return options;
  }
};

// Alters and drops share one counter that starts at the base plus (lock_version + 1) days. With
// version 0 that is 2000_01_02_000000 for the alter, and the drop follows one second later.
TEST(GenerateMigrationsTest, ModifiedSchemaReservesAnAlterTimestamp) {
  schema::SchemaCollection before;
  Add(before, "Post", "properties:\n  title:\n    type: String\n");
  Add(before, "Tag", "properties: {}\n");
  schema::SchemaCollection now;
  Add(now, "Post", "properties:\n  title:\n    type: String\n  body:\n    type: Text\n");
  Incremental run(before, now);
  // The modified Post's alter takes 2000_01_02_000000; the drop of tags is
  // next.
  EXPECT_EQ(FileNames(GenerateMigrations(now, run.Options())),
            (Names{"2000_01_02_000000_alter_posts_table.php", "2000_01_02_000001_drop_tags_table.php"}));
}

// The current collection is empty, so the table name and the connection can come only from the
// previous run's record of the schema.
TEST(GenerateMigrationsTest, DropsUseTheRemovedSchemasTableAndConnection) {
  schema::SchemaCollection before;
  Add(before, "Item", "connection: reporting\noptions:\n  tableName: legacy_items\nproperties: {}\n");
  Add(before, "Status", "kind: enum\nvalues: [a]\n");
  Add(before, "Tag", "properties: {}\n");
  schema::SchemaCollection now;
  Incremental run(before, now);
  Result<std::vector<MigrationFile>> files = GenerateMigrations(now, run.Options());
  // An enum never had a table, so it gets no drop.
  ASSERT_EQ(FileNames(files),
            (Names{"2000_01_02_000000_drop_legacy_items_table.php", "2000_01_02_000001_drop_tags_table.php"}));
  // The name remains the schema's, although the table and the file are called legacy_items.
  EXPECT_EQ((*files)[0].schema_name, "Item");
  // The drop has to run on the connection that held the table; on the default one, dropIfExists
  // would find nothing and pass silently.
  EXPECT_NE((*files)[0].content.find("Schema::connection('reporting')->dropIfExists('legacy_items');"),
            std::string::npos);
  // The leading spaces are part of the check: the statement starts its line with the plain Schema
  // facade, with no connection call, because Tag names none.
  EXPECT_NE((*files)[1].content.find("        Schema::dropIfExists('tags');"), std::string::npos);
}

// The join table goes with its association (the join-table step drops it
// once); a removed pivot schema adds no drop of a table named after it.
TEST(GenerateMigrationsTest, RemovedTablesDropReferrersFirstAndThePivotOnce) {
  // Review holds a foreign key to posts, so reviews has to go before posts. Tag is in both
  // collections, so it gets no file, and PostTag describes the same post_tag table that the
  // association already drops.
  schema::SchemaCollection before;
  Add(before, "Post", "properties:\n  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n");
  Add(before, "PostTag", "kind: pivot\npivotFor: [Post, Tag]\n");
  Add(before, "Review", "properties:\n" + BelongsToYaml("post", "Post"));
  Add(before, "Tag", "properties: {}\n");
  schema::SchemaCollection now;
  Add(now, "Tag", "properties: {}\n");
  Incremental run(before, now);
  EXPECT_EQ(FileNames(GenerateMigrations(now, run.Options())),
            (Names{"2000_01_02_000000_drop_post_tag_pivot_table.php", "2000_01_02_000001_drop_reviews_table.php",
                   "2000_01_02_000002_drop_posts_table.php"}));
}

// Here the removed schemas arrive as JSON values inside the diff, as they would after reading a
// stored lock, and no previous snapshots are passed. The drop must work from the change entries
// alone.
TEST(GenerateMigrationsTest, RemovedSchemaReadBackFromALockStillNamesItsTable) {
  lock::SchemaSnapshot item{.name = "Item", .kind = "object"};
  item.options.emplace().table_name = "legacy_items";
  Result<json::Value> item_json = yaml::EncodeJson(item);
  ASSERT_TRUE(item_json.has_value());
  Result<json::Value> enum_json = yaml::EncodeJson(lock::SchemaSnapshot{.name = "Status", .kind = "enum"});
  ASSERT_TRUE(enum_json.has_value());
  lock::DiffResult diff;
  // Three removals, two files: Item's table comes from its encoded options, Status is recognized
  // as an enum by its encoded kind and is left out, and BlogPost has no `from` value, so its table
  // is derived from the schema name as blog_posts.
  diff.changes = {
      {.action = "schema_removed", .schema = "Item", .from = lock::ChangeValue(*item_json)},
      {.action = "schema_removed", .schema = "Status", .from = lock::ChangeValue(*enum_json)},
      {.action = "schema_removed", .schema = "BlogPost"},
  };
  GenerateMigrationsOptions options = kFixed;
  options.diff = &diff;
  EXPECT_EQ(FileNames(GenerateMigrations({}, options)),
            (Names{"2000_01_02_000000_drop_legacy_items_table.php", "2000_01_02_000001_drop_blog_posts_table.php"}));
}

// Alpha comes first and takes second 0 although it makes no file, so Beta is dated 000001 and not
// 000000. Counting places rather than files keeps a table's date the same when a neighbour's
// migrations are switched off.
TEST(GenerateMigrationsTest, SchemasWithoutMigrationsStillHoldTheirPlace) {
  schema::SchemaCollection schemas;
  Add(schemas, "Alpha", "options:\n  migrations: false\nproperties: {}\n");
  Add(schemas, "Beta", "properties: {}\n");
  Add(schemas, "Gamma", "kind: enum\nvalues: [a]\n");
  Add(schemas, "Delta", "kind: partial\nproperties: {}\n");
  EXPECT_EQ(FileNames(GenerateMigrations(schemas, kFixed)), Names{"2000_01_01_000001_create_betas_table.php"});
}

// An empty timestamp makes the run read the clock, so exact names cannot be expected. The checks
// use fixed offsets: the timestamp YYYY_MM_DD_HHMMSS is 17 characters long, and its first 11 are
// the date with the underscore after it.
TEST(GenerateMigrationsTest, WithoutABaseEveryFileSharesTheClockReading) {
  schema::SchemaCollection schemas;
  Add(schemas, "Alpha", "properties: {}\n");
  Add(schemas, "Beta", "properties: {}\n");
  GenerateMigrationsOptions options = kFixed;
  options.timestamp = "";
  Names names = FileNames(GenerateMigrations(schemas, options));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].substr(17), "_create_alphas_table.php");
  EXPECT_EQ(names[0].substr(0, 11), names[1].substr(0, 11)) << "same day, unless midnight passed";
}

// Neither input may stop the run. When the days cannot be added, the drop is named with the base
// itself, with no day or second added.
TEST(GenerateMigrationsTest, UnreadableBaseAndHugeLockVersionLeaveTheBaseAsItIs) {
  schema::SchemaCollection before;
  Add(before, "Tag", "properties: {}\n");
  Incremental run(before, {});
  GenerateMigrationsOptions options = run.Options();
  // Adding one to this value would overflow a signed 64-bit integer, so the day offset cannot be
  // worked out in the plain way.
  options.lock_version = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(FileNames(GenerateMigrations({}, options)), Names{"2000_01_01_000000_drop_tags_table.php"});
  options.lock_version = 0;
  // This text does not parse as a timestamp, so it is carried into the file name as it stands.
  options.timestamp = "base";
  EXPECT_EQ(FileNames(GenerateMigrations({}, options)), Names{"base_drop_tags_table.php"});
}

// Covers where the file of postponed foreign keys is dated in an incremental run: after the alter
// when a key needs a column that the alter adds, otherwise after the creates. A cycle whose tables
// all existed before must not bring its keys back.
TEST(GenerateMigrationsTest, CircularKeysOfAnIncrementalRun) {
  schema::SchemaCollection before;
  Add(before, "User", "properties:\n  name:\n    type: String\n");
  Add(before, "Ant", "properties:\n" + BelongsToYaml("bee", "Bee"));
  Add(before, "Bee", "properties:\n" + BelongsToYaml("ant", "Ant"));
  schema::SchemaCollection now = before;
  // A new table Team closes a cycle with User through a property added to
  // User, which exists: its key must wait for the alter adding its column.
  Add(now, "Team", "properties:\n" + BelongsToYaml("owner", "User"));
  // Takes the place of the User copied from `before`, so the diff sees a modified schema, not a
  // new one. Team is the fourth in sorted order, hence its create at second 3.
  Add(now, "User", "properties:\n  name:\n    type: String\n" + BelongsToYaml("team", "Team"));
  Incremental run(before, now);
  Result<std::vector<MigrationFile>> files = GenerateMigrations(now, run.Options());
  // Sorted: Bee, Ant, User, Team.
  ASSERT_EQ(FileNames(files),
            (Names{"2000_01_02_000000_alter_users_table.php", "2000_01_01_000003_create_teams_table.php",
                   "2000_01_02_000001_add_circular_foreign_keys.php"}));
  EXPECT_EQ(files->back().tables, Names{"users"}) << "the Ant/Bee key belongs to no new table or property";

  // A new table in a cycle with an existing one: the key is its own, dated
  // after the creates.
  schema::SchemaCollection later = now;
  // Wasp and Nest refer only to each other and are both new, so no alter is involved and the key
  // file can stay on the base's day.
  Add(later, "Wasp", "properties:\n" + BelongsToYaml("nest", "Nest"));
  Add(later, "Nest", "properties:\n" + BelongsToYaml("wasp", "Wasp"));
  Incremental second(now, later);
  files = GenerateMigrations(later, second.Options());
  // Sorted: Bee, Ant, Wasp, Nest, User, Team; Nest reaches Wasp first, so
  // the wasps key waits. The file takes the counter after all six.
  ASSERT_EQ(FileNames(files),
            (Names{"2000_01_01_000002_create_wasps_table.php", "2000_01_01_000003_create_nests_table.php",
                   "2000_01_01_000006_add_circular_foreign_keys.php"}));
  EXPECT_EQ(files->back().tables, Names{"wasps"});
}

// No diff is set, so both tables get creates. Each file with an entry in the map keeps its date
// from 2000; a name starting with 2024_05_01 would mean that the entry was ignored, which would
// leave a second copy beside the old file.
TEST(GenerateMigrationsTest, ForcedRunKeepsTheCircularKeysTimestamp) {
  schema::SchemaCollection schemas;
  Add(schemas, "Team", "properties:\n" + BelongsToYaml("owner", "User"));
  Add(schemas, "User", "properties:\n" + BelongsToYaml("team", "Team"));
  const std::map<std::string, std::string> existing = {{"users", "2000_01_01_000000"},
                                                       {"teams", "2000_01_01_000001"},
                                                       {std::string(kCircularForeignKeysKey), "2000_01_01_000002"}};
  GenerateMigrationsOptions options = kFixed;
  options.timestamp = "2024_05_01_000000";
  options.existing_timestamps = &existing;
  EXPECT_EQ(FileNames(GenerateMigrations(schemas, options)),
            (Names{"2000_01_01_000000_create_users_table.php", "2000_01_01_000001_create_teams_table.php",
                   "2000_01_01_000002_add_circular_foreign_keys.php"}));
}

// A run behind the latest migration already there is dated again from a
// second after it, keeping the order, names and join tables it worked out
// the first time: the files must be those of a run started from that base.
TEST(GenerateMigrationsTest, RunBehindTheLatestFileEqualsARunFromAfterIt) {
  // Property fragments that the cases below combine. They are indented as entries under
  // "properties:\n" and can be joined in any order.
  const std::string m2m_tags = "  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n";
  const std::string morph_labels =
      "  labels:\n    type: Association\n    relation: MorphToMany\n    target: Tag\n    morphName: labelable\n";
  const std::string title = "  title:\n    type: String\n";
  const std::string translated_title = "  title:\n    type: String\n    translatable: true\n";
  const std::string translated_body = "  body:\n    type: Text\n    translatable: true\n";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> before;  // none: a full run
    std::vector<std::pair<std::string, std::string>> now;
  };
  // Each case brings in a different kind of file whose date or content could depend on the base:
  // join and translation tables, postponed keys, renames and drops. An empty `before` selects a
  // full run, for which the diff is not used.
  const std::vector<Case> cases = {
      {"full run with join, translation, files and circular tables",
       {},
       {{"Post", "properties:\n" + translated_title + m2m_tags + morph_labels + BelongsToYaml("author", "User") +
                     "  cover:\n    type: File\n"},
        {"Tag", "properties: {}\n"},
        {"Team", "properties:\n" + BelongsToYaml("owner", "User")},
        {"User", "properties:\n" + BelongsToYaml("team", "Team")}}},
      {"creates with mutual keys beside an alter",
       {{"User", "properties:\n" + title}, {"Ant", "properties: {}\n"}},
       {{"User", "properties:\n" + title + BelongsToYaml("team", "Team")},
        {"Team", "properties:\n" + BelongsToYaml("owner", "User")},
        {"Ant", "properties:\n" + BelongsToYaml("bee", "Bee")},
        {"Bee", "properties:\n" + BelongsToYaml("ant", "Ant")}}},
      {"a pivot and a morph pivot of a changed schema",
       {{"Post", "properties:\n" + title}, {"Tag", "properties: {}\n"}},
       {{"Post", "properties:\n" + title + m2m_tags + morph_labels}, {"Tag", "properties: {}\n"}}},
      {"renames and translations",
       {{"Post", "properties:\n" + translated_title + "  slug:\n    type: String\n"}},
       {{"Post", "properties:\n  headline:\n    type: String\n    translatable: true\n    renamedFrom: title\n" +
                     translated_body + "  handle:\n    type: String\n    renamedFrom: slug\n"},
        {"Page", "properties:\n" + translated_title}}},
      {"drops of tables, join tables and translation tables",
       {{"Post", "properties:\n" + translated_title + m2m_tags + morph_labels},
        {"PostTag", "kind: pivot\npivotFor: [Post, Tag]\n"},
        {"Review", "properties:\n" + BelongsToYaml("post", "Post")},
        {"Tag", "properties: {}\n"},
        {"Note", "properties:\n" + translated_title}},
       {{"Tag", "properties: {}\n"}, {"Note", "properties:\n" + title}}},
  };
  // Later than the dates the runs would first take: creates fall on 2000_01_01 and alters on
  // 2000_01_02, so each case starts out behind this file and has to be dated again.
  const std::string latest = "2000_01_09_000000";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schema::SchemaCollection before;
    for (const auto& [name, yaml] : c.before) Add(before, name, yaml);
    schema::SchemaCollection now;
    for (const auto& [name, yaml] : c.now) Add(now, name, yaml);
    Incremental run(before, now);
    GenerateMigrationsOptions behind = c.before.empty() ? kFixed : run.Options();
    behind.latest_existing = latest;
    GenerateMigrationsOptions after = c.before.empty() ? kFixed : run.Options();
    // The same starting point that the second dating uses, 2000_01_09_000001, given here as an
    // ordinary base with no existing file to respect.
    after.timestamp = IncrementTimestamp(latest, 1);
    Result<std::vector<MigrationFile>> redated = GenerateMigrations(now, behind);
    Result<std::vector<MigrationFile>> fresh = GenerateMigrations(now, after);
    ASSERT_TRUE(redated.has_value() && fresh.has_value());
    // Two empty lists would compare equal and prove nothing.
    ASSERT_FALSE(fresh->empty());
    // Names are compared first because a difference in them is easy to read; the comparison of
    // whole files after it also catches a changed body.
    EXPECT_EQ(FileNames(redated), FileNames(fresh));
    EXPECT_EQ(*redated, *fresh);
    // Not behind: the first dating stands.
    behind.latest_existing = "1999_12_31_235959";
    // The existing file is one second older than the base 2000_01_01_000000, the closest it can be
    // without being reached, so the result must match a run that knows of no file.
    Result<std::vector<MigrationFile>> ahead = GenerateMigrations(now, behind);
    Result<std::vector<MigrationFile>> plain = GenerateMigrations(now, c.before.empty() ? kFixed : run.Options());
    ASSERT_TRUE(ahead.has_value() && plain.has_value());
    EXPECT_EQ(*ahead, *plain);
  }
}

// Names from the clock: a migration the developer writes next is dated by
// the clock too, so an alter or drop dated days ahead would run after it
// on a fresh database (a backfill of the added column fails). Each is
// dated right after the run's creates and the files already there.
TEST(GenerateMigrationsTest, ClockAltersFollowTheCreatesAndTheFilesThere) {
  // With `alters_after_creates` this stands for the clock's reading, and unless an existing file
  // forces a later start, the run's last new file takes exactly this second.
  const std::string base = "2026_12_16_235400";
  schema::SchemaCollection before;
  Add(before, "User", "properties:\n  name:\n    type: String\n");
  Add(before, "Tag", "properties: {}\n");
  // Tag is absent here, so each case has a drop to date besides the alter of User.
  schema::SchemaCollection altered;
  Add(altered, "User", "properties:\n  name:\n    type: String\n  bio:\n    type: Text\n");
  schema::SchemaCollection with_post = altered;
  Add(with_post, "Post", "properties:\n" + BelongsToYaml("author", "User"));
  struct Case {
    std::string name;
    const schema::SchemaCollection* now;
    std::int64_t lock_version;
    std::optional<std::string> latest_existing;
    Names expected;
  };
  // Traced for the last case: posts is second in order, so its create starts at 235401, the alter
  // follows at 235402 and the drop at 235403. The whole run then moves back three seconds, so the
  // drop lands on 235400. In the third case the moved alter would share 235359 with the existing
  // file, so the run is dated again from 235400. The non-zero lock versions would show up as dates
  // days ahead.
  const std::vector<Case> cases = {
      {"only alters, no file there: ending at the base, whatever the lock's version",
       &altered, 7, std::nullopt,
       {"2026_12_16_235359_alter_users_table.php", "2026_12_16_235400_drop_tags_table.php"}},
      {"a file there dated before the run changes nothing",
       &altered, 0, "2026_12_01_090000",
       {"2026_12_16_235359_alter_users_table.php", "2026_12_16_235400_drop_tags_table.php"}},
      {"a file there dated within the run's seconds: a second after it",
       &altered, 0, "2026_12_16_235359",
       {"2026_12_16_235400_alter_users_table.php", "2026_12_16_235401_drop_tags_table.php"}},
      {"after a file written after the base (the developer's, or an alter of an earlier run)",
       &altered, 0, "2026_12_17_000000",
       {"2026_12_17_000001_alter_users_table.php", "2026_12_17_000002_drop_tags_table.php"}},
      {"after the run's own creates",
       &with_post, 2, std::nullopt,
       {"2026_12_16_235359_alter_users_table.php", "2026_12_16_235358_create_posts_table.php",
        "2026_12_16_235400_drop_tags_table.php"}},
  };
  // The diff has to be made for each case, because the current collection differs between them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Incremental run(before, *c.now);
    GenerateMigrationsOptions options = run.Options();
    options.timestamp = base;
    options.alters_after_creates = true;
    options.lock_version = c.lock_version;
    options.latest_existing = c.latest_existing;
    EXPECT_EQ(FileNames(GenerateMigrations(*c.now, options)), c.expected);
  }
}

// Names from the clock: a first run of many tables ends at the clock's
// second, so a migration the developer writes right after (dated now)
// runs after every create; a create kept under its earlier name stays.
TEST(GenerateMigrationsTest, ClockNamesEndAtTheClock) {
  // The order is User, Post, Tag, since Post needs users. They start at seconds 0, 1 and 2 after
  // the base and move back by two, which puts tags on 235400.
  schema::SchemaCollection schemas;
  Add(schemas, "User", "properties:\n  name:\n    type: String\n");
  Add(schemas, "Post", "properties:\n" + BelongsToYaml("author", "User"));
  Add(schemas, "Tag", "properties: {}\n");
  // The kept users file is outside the shift, but its place still counts: posts and tags get the
  // same seconds as when all three are new.
  const std::map<std::string, std::string> kept_users = {{"users", "2026_01_01_000000"}};
  struct Case {
    std::string name;
    const std::map<std::string, std::string>* existing;
    Names expected;
  };
  const std::vector<Case> cases = {
      {"every create new",
       nullptr,
       {"2026_12_16_235358_create_users_table.php", "2026_12_16_235359_create_posts_table.php",
        "2026_12_16_235400_create_tags_table.php"}},
      {"a create kept",
       &kept_users,
       {"2026_01_01_000000_create_users_table.php", "2026_12_16_235359_create_posts_table.php",
        "2026_12_16_235400_create_tags_table.php"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GenerateMigrationsOptions options{.timestamp = "2026_12_16_235400",
                                            .existing_timestamps = c.existing,
                                            .enum_strategy = schema::EnumStrategy::kString,
                                            .alters_after_creates = true};
    EXPECT_EQ(FileNames(GenerateMigrations(schemas, options)), c.expected);
  }
}

// A forced run keeps every create's name, also of a table that refers to
// one whose migrations are switched off (Laravel's own users): that table's
// date of the clock must not lift the kept ones past it.
TEST(GenerateMigrationsTest, ForcedRunKeepsCreatesThatReferToATableMadeElsewhere) {
  // User makes no file here, so `existing` below has no entry for users, while Post, Comment and
  // the join table for readers all refer to it.
  schema::SchemaCollection schemas;
  Add(schemas, "User", "options:\n  migrations: false\nproperties:\n  name:\n    type: String\n");
  Add(schemas, "Post",
      "properties:\n" + BelongsToYaml("author", "User") +
          "  readers:\n    type: Association\n    relation: ManyToMany\n    target: User\n");
  Add(schemas, "Comment", "properties:\n" + BelongsToYaml("post", "Post") + BelongsToYaml("user", "User"));
  Result<std::vector<MigrationFile>> first = GenerateMigrations(schemas, GenerateMigrationsOptions{
      .timestamp = "2026_01_01_000010", .enum_strategy = schema::EnumStrategy::kString});
  ASSERT_TRUE(first.has_value());
  // Collects what a project would know after the first run: each table mapped to the 17-character
  // timestamp at the front of its file's name.
  std::map<std::string, std::string> existing;
  for (const MigrationFile& file : *first) {
    for (const std::string& table : file.tables) existing[table] = file.file_name.substr(0, 17);
  }
  // An empty diff alone would give no files. With `force` set the creates are made again, and
  // under a base almost a year later they must still carry their first names.
  const lock::DiffResult none;
  GenerateMigrationsOptions forced{.timestamp = "2026_12_16_235400", .diff = &none, .existing_timestamps = &existing,
                                   .enum_strategy = schema::EnumStrategy::kString, .force = true};
  EXPECT_EQ(FileNames(GenerateMigrations(schemas, forced)), FileNames(first));
}

// A table name becomes part of a file name, so one holding a path separator, NUL or ".." must make
// the whole run fail before there is any file to write.
TEST(GenerateMigrationsTest, TableNamesThatAreNoFileNameFail) {
  struct Case {
    std::string table;
    std::string want;
  };
  // The names pass through two levels of escaping, C++ and then a double-quoted YAML string. The
  // text a\\b becomes a table name with one backslash and a\0b one with a NUL byte, and the error
  // message prints them escaped again as a\\b and a\x00b.
  const std::vector<Case> cases = {
      {"../evil",
       R"(migration file "2000_01_01_000000_create_../evil_table.php" for table "../evil" must be one path component: a table name must not contain "/", "\", NUL or "..")"},
      {"a\\\\b",
       R"(migration file "2000_01_01_000000_create_a\\b_table.php" for table "a\\b" must be one path component: a table name must not contain "/", "\", NUL or "..")"},
      {"a..b",
       R"(migration file "2000_01_01_000000_create_a..b_table.php" for table "a..b" must be one path component: a table name must not contain "/", "\", NUL or "..")"},
      {"a\\0b",
       R"(migration file "2000_01_01_000000_create_a\x00b_table.php" for table "a\x00b" must be one path component: a table name must not contain "/", "\", NUL or "..")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    schema::SchemaCollection schemas;
    Add(schemas, "Evil", "options:\n  tableName: \"" + c.table + "\"\nproperties: {}\n");
    Result<std::vector<MigrationFile>> files = GenerateMigrations(schemas, kFixed);
    ASSERT_FALSE(files.has_value());
    EXPECT_EQ(files.error().message(), c.want);
    // The kind marks this as a fault of the input, which callers can tell apart without reading
    // the message.
    EXPECT_EQ(files.error().kind(), ErrorKind::kInvalid);
  }
  // A quote and a single dot are allowed; only two dots in a row are refused.
  schema::SchemaCollection fine;
  Add(fine, "Ok", "options:\n  tableName: \"o'neil.notes\"\nproperties: {}\n");
  EXPECT_TRUE(GenerateMigrations(fine, kFixed).has_value());
}

// The tables are modelled and rendered on a few threads, four at least to a
// thread: whatever their number, the run has each table's file as that
// schema alone gives it, dated by its place, in the schemas' order.
TEST(GenerateMigrationsTest, EveryTableOfARunOfAnySizeIsItsSchemasOwn) {
  // The length differs for each index, so a file that ended up with another schema's content would
  // not compare equal. The `modified` form adds one column, which gives an alter in an incremental
  // run.
  const auto schema_text = [](std::size_t i, bool modified) {
    return fmt::format("properties:\n  code:\n    type: String\n    length: {}\n", 10 + i) +
           (modified ? "  note:\n    type: Text\n    nullable: true\n" : "");
  };
  // The only file of one schema's run, dated from `seconds` after the base.
  const auto alone = [&](std::size_t i, const std::string& name, bool alter, std::int64_t seconds) {
    // Shifting the base by `seconds` gives a lone schema, which is first in its own run, the date
    // it should have in the large one. For an alter the extra day is then added by the run itself.
    GenerateMigrationsOptions options = kFixed;
    options.timestamp = IncrementTimestamp(kFixed.timestamp, seconds);
    schema::SchemaCollection now;
    Add(now, name, schema_text(i, alter));
    Result<std::vector<MigrationFile>> files;
    if (alter) {
      schema::SchemaCollection before;
      Add(before, name, schema_text(i, false));
      const Incremental run(before, now);
      files = GenerateMigrations(now, run.Options(options));
    } else {
      files = GenerateMigrations(now, options);
    }
    EXPECT_TRUE(files.has_value() && files->size() == 1u) << name;
    // After a failed check this falls back to an empty file, so the later comparison reports a
    // mismatch instead of reading past an empty list.
    MigrationFile file = files && files->size() == 1u ? files->front() : MigrationFile{};
    file.schema_name = name;
    return file;
  };
  struct Case {
    std::size_t count;
    // Of every three schemas, one is modified, one added and one kept;
    // otherwise every schema is created.
    bool incremental;
  };
  // The counts lie below, at and above the minimum of four tables for one thread, and then well
  // beyond it, so that the work is also split among several.
  for (const Case c : {Case{1, false}, Case{4, false}, Case{5, false}, Case{33, false}, Case{300, false},
                       Case{5, true}, Case{300, true}}) {
    SCOPED_TRACE(fmt::format("{} schemas{}", c.count, c.incremental ? ", incremental" : ""));
    schema::SchemaCollection before;
    schema::SchemaCollection now;
    std::vector<MigrationFile> want;
    // Alters are numbered among themselves, unlike creates, which take their place among all
    // schemas. With five schemas in an incremental run, items 0 and 3 are alters at seconds 0 and
    // 1 of the next day, and items 1 and 4 are creates at seconds 1 and 4 of the base's day.
    std::int64_t alters = 0;
    for (std::size_t i = 0; i < c.count; ++i) {
      // In name order: a create is dated by the schema's place among all.
      const std::string name = fmt::format("Item{:04}", i);
      const bool modified = c.incremental && i % 3 == 0;
      const bool added = !c.incremental || i % 3 == 1;
      Add(now, name, schema_text(i, modified));
      // A schema missing from `before` is new to the diff. One added with the unmodified text is
      // either kept as it is, giving no file, or altered when `now` holds the longer form.
      if (!added) Add(before, name, schema_text(i, false));
      if (modified) want.push_back(alone(i, name, /*alter=*/true, alters++));
      if (added) want.push_back(alone(i, name, /*alter=*/false, static_cast<std::int64_t>(i)));
    }
    const Incremental run(before, now);
    Result<std::vector<MigrationFile>> files = GenerateMigrations(now, c.incremental ? run.Options() : kFixed);
    ASSERT_TRUE(files.has_value()) << files.error().message();
    // Stops here on a different count, since the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(files->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // Compares whole files but prints just the index and the two names, as a failure among 300
      // files would otherwise print their full contents.
      EXPECT_TRUE((*files)[i] == want[i]) << "file " << i << ": " << (*files)[i].file_name << ", not "
                                          << want[i].file_name;
    }
  }
}

}  // namespace
}  // namespace plivex::generator::laravel
