/*
 * Checks join tables from the YAML associations up to the finished migrations. The first tests
 * feed small schema collections to the extraction functions and compare the resulting infos and
 * blueprints; the next ones read the previous tables out of lock snapshots. The migration tests
 * run one or more schema sets in succession and compare the names, order and kinds of the files,
 * and the last one holds a three-run history against a golden result.
 */
#include "generator/laravel/pivot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "generator/laravel/generate.h"
#include "generator/laravel/scenario_support.h"
#include "generator/laravel/test_support.h"
#include "lock/diff.h"
#include "lock/snapshot.h"

namespace plivex::generator::laravel {
namespace {

using namespace scenario;
using tables::CollectPrevMorphPivotTables;
using tables::CollectPrevPivotTables;
using tables::ExtractManyToManyRelations;
using tables::ExtractMorphToManyRelations;
using tables::JoinTables;
using tables::MorphPivotTableInfo;
using tables::PivotTableInfo;

// `extra` is appended as it stands, so its lines need four spaces of indent and a closing newline
// to fall under the same property.
std::string ManyToMany(std::string_view property, std::string_view target, std::string_view extra = "") {
  return fmt::format("  {}:\n    type: Association\n    relation: ManyToMany\n    target: {}\n{}", property, target,
                     extra);
}

// The false flag goes with the lower-case "cascade" in the expected output; kRestrict with true
// comes out as "RESTRICT".
const tables::KeyAction kCascadeByDefault = {schema::ReferentialAction::kCascade, false};

// The body must already be indented by two spaces, as ManyToMany returns it. Several properties
// can be joined with + before the call.
std::string Properties(std::string_view body) { return fmt::format("properties:\n{}", body); }

// The source stands left of the arrow, so swapped sides show up in a comparison. The connection
// comes last: a text ending in "on=" has none.
std::string Describe(const PivotTableInfo& info) {
  return fmt::format("{}: {}.{} ({}) -> {}.{} ({}) [{}] delete={} update={} on={}", info.table_name, info.source_table,
                     info.source_column, info.source_pk_type, info.target_table, info.target_column,
                     info.target_pk_type, info.target_schema_name, tables::ActionWord(info.on_delete),
                     tables::ActionWord(info.on_update), info.connection);
}

Names DescribeAll(const std::vector<PivotTableInfo>& infos) {
  Names out;
  for (const PivotTableInfo& info : infos) out.push_back(Describe(info));
  return out;
}

// The connection is added when it isn't empty: "memberships@reporting" against plain
// "role_user_pivot".
Names Keys(const JoinTables& tables) {
  Names out;
  for (const auto& [table, connection] : tables) out.push_back(connection.empty() ? table : table + "@" + connection);
  return out;
}

// --- Extraction and table models ---

TEST(ExtractManyToManyRelationsTest, OnlyTheOwningSideYieldsAPivotTable) {
  // Neither text has mappedBy or owning, so on their own the two leave ownership to the order of
  // the schema names.
  const std::string user_roles = ManyToMany("roles", "Role");
  const std::string role_users = ManyToMany("users", "User");
  struct Case {
    std::string name;
    std::string user;  // User's properties
    std::string role;  // Role's properties
    Names from_user;
    Names from_role;
  };
  // Both strings carry the same table name, since it doesn't depend on the declaring side; source
  // and target trade places.
  const std::string pivot =
      "role_user_pivot: users.user_id (BigInt) -> roles.role_id (BigInt) [Role] delete=cascade update=cascade on=";
  const std::string reverse =
      "role_user_pivot: roles.role_id (BigInt) -> users.user_id (BigInt) [User] delete=cascade update=cascade on=";
  // Role sorts before User, so without markers Role owns and yields `reverse`. An explicit owning
  // on User gives User the table too, without taking it from Role, which is why both lists are
  // filled there. With owning false on Role neither side yields one, as User still loses on name
  // order. Zone isn't in the collection, so User and Role each compare their own name with it and
  // both own a table.
  const std::vector<Case> cases = {
      {"the target maps the inverse", user_roles, ManyToMany("users", "User", "    mappedBy: roles\n"), {pivot}, {}},
      {"no mappedBy nor owning: the first name owns", user_roles, role_users, {}, {reverse}},
      {"owning true on the later name",
       ManyToMany("roles", "Role", "    owning: true\n"),
       role_users,
       {pivot},
       {reverse}},
      {"owning false yields nothing, even alone",
       user_roles,
       ManyToMany("users", "User", "    owning: false\n"),
       {},
       {}},
      {"a target outside the collection: the first name owns",
       ManyToMany("zones", "Zone"),
       ManyToMany("zones", "Zone"),
       {"user_zone_pivot: users.user_id (BigInt) -> zones.zone_id (BigInt) [Zone] delete=cascade update=cascade on="},
       {"role_zone_pivot: roles.role_id (BigInt) -> zones.zone_id (BigInt) [Zone] delete=cascade update=cascade on="}},
  };
  // Both sides are asked against one collection, because ownership depends on what the other side
  // declares.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const schema::SchemaCollection schemas = Schemas({{"User", Properties(c.user)}, {"Role", Properties(c.role)}});
    EXPECT_EQ(DescribeAll(ExtractManyToManyRelations(schemas.at("User"), schemas)), c.from_user);
    EXPECT_EQ(DescribeAll(ExtractManyToManyRelations(schemas.at("Role"), schemas)), c.from_role);
  }
}

TEST(ExtractManyToManyRelationsTest, TablesKeyTypesAndActions) {
  struct Case {
    std::string name;
    Yaml schemas;  // the first one declares
    Names want;
  };
  // The default name joins the singular table names in sorted order, as accounts and tag_labels
  // give account_tag_label_pivot. Key types come from each side's id option, Int and Uuid there,
  // with BigInt where nothing is set or the target is absent. An idType on the association
  // replaces the target's type alone: account_id stays BigInt while tag_id becomes Ulid.
  const std::vector<Case> cases = {
      {"join table named",
       {{"Account", Properties(ManyToMany("members", "Person", "    joinTable: memberships\n"))}},
       {"memberships: accounts.account_id (BigInt) -> people.person_id (BigInt) [Person] delete=cascade update=cascade on="}},
      {"self reference", {{"Category", Properties(ManyToMany("related", "Category"))}}, {}},
      {"with mappedBy", {{"Account", Properties(ManyToMany("tags", "Tag", "    mappedBy: accounts\n"))}}, {}},
      {"the target's table name and id type, the declaring schema's key type and connection",
       {{"Account", "connection: reporting\noptions:\n  id: Int\n" + Properties(ManyToMany("labels", "Label"))},
        {"Label", "options:\n  id: Uuid\n  tableName: tag_labels\nproperties:\n  name:\n    type: String\n"}},
       {"account_tag_label_pivot: accounts.account_id (Int) -> tag_labels.tag_label_id (Uuid) [Label] "
        "delete=cascade update=cascade on=reporting"}},
      {"the association's idType and actions",
       {{"Account",
         Properties(ManyToMany("tags", "Tag", "    idType: Ulid\n    onDelete: RESTRICT\n    onUpdate: NO ACTION\n"))}},
       {"account_tag_pivot: accounts.account_id (BigInt) -> tags.tag_id (Ulid) [Tag] delete=RESTRICT update=NO "
        "ACTION on="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const schema::SchemaCollection schemas = Schemas(c.schemas);
    // The declaring schema is looked up as the first entry of the case's YAML, so a new case must
    // give it the name that comes first there, as Account does before Label.
    const schema::LoadedSchema& declaring = schemas.at(c.schemas.begin()->first);
    EXPECT_EQ(DescribeAll(ExtractManyToManyRelations(declaring, schemas)), c.want);
  }
}

TEST(GeneratePivotTableBlueprintTest, TwoKeysTimestampsAndACompositePrimaryKey) {
  // The key types differ, and so do the two actions, so a mix-up of source and target or of delete
  // and update would change the blueprint.
  const PivotTableInfo info{.table_name = "role_user_pivot",
                            .source_table = "users",
                            .target_table = "roles",
                            .source_column = "user_id",
                            .target_column = "role_id",
                            .source_pk_type = "BigInt",
                            .target_pk_type = "Uuid",
                            .on_delete = {schema::ReferentialAction::kRestrict, true},
                            .on_update = kCascadeByDefault,
                            .target_schema_name = "Role",
                            .connection = "reporting"};
  // The role_id column needs its own index, while user_id already leads the primary key and gets
  // none.
  const TableBlueprint want{
      .table_name = "role_user_pivot",
      .connection = "reporting",
      .columns =
          {{.name = "user_id", .method = "unsignedBigInteger", .args = {Arg("user_id")}},
           {.name = "role_id", .method = "uuid", .args = {Arg("role_id")}},
           {.name = "created_at", .method = "timestamp", .args = {Arg("created_at")}, .modifiers = {{"nullable"}}},
           {.name = "updated_at", .method = "timestamp", .args = {Arg("updated_at")}, .modifiers = {{"nullable"}}}},
      .primary_key = {"user_id", "role_id"},
      .foreign_keys = {{.columns = {"user_id"},
                        .references = "id",
                        .on = {"users"},
                        .on_delete = "RESTRICT",
                        .on_update = "cascade"},
                       {.columns = {"role_id"},
                        .references = "id",
                        .on = {"roles"},
                        .on_delete = "RESTRICT",
                        .on_update = "cascade"}},
      .indexes = {{.columns = {"role_id"}}},
  };
  EXPECT_EQ(GeneratePivotTableBlueprint(info), want);
}

// A morph association has no owning side: Post and Video both yield taggables here, and it is the
// migration run that reduces them to one table.
TEST(MorphPivotTest, EveryDeclaringSchemaYieldsItsJoinTable) {
  const std::string tags =
      "  tags:\n    type: Association\n    relation: MorphToMany\n    target: Tag\n    morphName: taggable\n";
  // Video adds notes, which sets its own table name and key type, and bare, which must be skipped.
  const schema::SchemaCollection schemas = Schemas({
      {"Post", Properties(tags)},
      {"Video", Properties(tags + "  notes:\n    type: Association\n    relation: MorphToMany\n    target: Note\n"
                                  "    morphName: notable\n    joinTable: video_notes\n    idType: Uuid\n"
                                  "  bare:\n    type: Association\n    relation: MorphToMany\n    target: Note\n")},
      {"Tag", Properties("  name:\n    type: String\n")},
  });
  // Without joinTable the table name is the plural of the morph name, taggable to taggables. The
  // key type is BigInt because neither Tag nor the association sets one.
  const MorphPivotTableInfo taggables{.table_name = "taggables",
                                      .target_table = "tags",
                                      .target_column = "tag_id",
                                      .target_pk_type = "BigInt",
                                      .morph_name = "taggable",
                                      .on_delete = kCascadeByDefault,
                                      .on_update = kCascadeByDefault};
  EXPECT_EQ(ExtractMorphToManyRelations(schemas.at("Post"), schemas), std::vector{taggables});
  // Here joinTable replaces the plural of notable, and idType gives Uuid although Note isn't in
  // the collection.
  const MorphPivotTableInfo notes{.table_name = "video_notes",
                                  .target_table = "notes",
                                  .target_column = "note_id",
                                  .target_pk_type = "Uuid",
                                  .morph_name = "notable",
                                  .on_delete = kCascadeByDefault,
                                  .on_update = kCascadeByDefault};
  // Video's properties in file order; "bare" has no morph name.
  EXPECT_EQ(ExtractMorphToManyRelations(schemas.at("Video"), schemas), (std::vector{taggables, notes}));

  // The one foreign key covers tag_id. The morph pair has an index but no key, as its id may point
  // to a post or a video.
  const TableBlueprint want{
      .table_name = "taggables",
      .columns =
          {{.name = "tag_id", .method = "unsignedBigInteger", .args = {Arg("tag_id")}},
           {.name = "taggable_type", .method = "string", .args = {Arg("taggable_type")}},
           {.name = "taggable_id", .method = "string", .args = {Arg("taggable_id"), Arg(36)}},
           {.name = "created_at", .method = "timestamp", .args = {Arg("created_at")}, .modifiers = {{"nullable"}}},
           {.name = "updated_at", .method = "timestamp", .args = {Arg("updated_at")}, .modifiers = {{"nullable"}}}},
      .foreign_keys =
          {{.columns = {"tag_id"}, .references = "id", .on = {"tags"}, .on_delete = "cascade", .on_update = "cascade"}},
      .indexes = {{.columns = {"taggable_type", "taggable_id"}}, {.columns = {"tag_id"}}},
  };
  EXPECT_EQ(GenerateMorphPivotTableBlueprint(taggables), want);
}

// Works from snapshots and is wider than the extraction: it lists tables that may exist whichever
// side owned them, so that a later run can tell what to drop.
TEST(CollectPrevPivotTablesTest, TheTablesEarlierRunsMayHaveCreated) {
  struct Case {
    std::string name;
    Yaml schemas;
    Names want;
  };
  // Two sides that share a table give one name. The snapshot must hold both schemas: User alone,
  // with Role unknown, gives nothing. Ownership doesn't count here, so Series naming Post gives
  // post_series_pivot although Post sorts first, and two sides with owning false still give
  // role_user_pivot.
  const std::vector<Case> cases = {
      {"both sides without mappedBy name one table",
       {{"User", Properties(ManyToMany("roles", "Role"))}, {"Role", Properties(ManyToMany("users", "User"))}},
       {"role_user_pivot"}},
      {"the inverse side names none",
       {{"User", Properties(ManyToMany("roles", "Role"))},
        {"Role", Properties(ManyToMany("users", "User", "    mappedBy: roles\n"))}},
       {"role_user_pivot"}},
      {"a target without snapshot adds nothing", {{"User", Properties(ManyToMany("roles", "Role"))}}, {}},
      {"a self reference was never created", {{"Category", Properties(ManyToMany("related", "Category"))}}, {}},
      // The pair's pivot schema builds the table whichever side owns it.
      {"the later name declaring alone names it",
       {{"Series", Properties(ManyToMany("posts", "Post"))}, {"Post", Properties("  title:\n    type: String\n")}},
       {"post_series_pivot"}},
      {"neither side owning names it too",
       {{"User", Properties(ManyToMany("roles", "Role", "    owning: false\n"))},
        {"Role", Properties(ManyToMany("users", "User", "    owning: false\n"))}},
       {"role_user_pivot"}},
      {"join table and connection",
       {{"Team", "connection: reporting\n" + Properties(ManyToMany("users", "User", "    joinTable: memberships\n"))},
        {"User", "connection: reporting\nproperties: {}\n"}},
       {"memberships@reporting"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lock::SnapshotMap snapshots = lock::BuildSnapshot(Schemas(c.schemas));
    EXPECT_EQ(Keys(CollectPrevPivotTables(&snapshots)), c.want);
  }
  // A null snapshot pointer is accepted and gives an empty result.
  EXPECT_EQ(Keys(CollectPrevPivotTables(nullptr)), Names{});
}

// The snapshot lacks both targets, Tag and Note, and their tables are still listed, unlike a
// many-to-many whose target is missing. The bare association has neither joinTable nor morphName
// to take a name from.
TEST(CollectPrevPivotTablesTest, MorphPivotsByJoinTableOrMorphName) {
  const lock::SnapshotMap snapshots = lock::BuildSnapshot(Schemas({
      {"Post", Properties("  tags:\n    type: Association\n    relation: MorphToMany\n    target: Tag\n"
                          "    morphName: taggable\n"
                          "  notes:\n    type: Association\n    relation: MorphToMany\n    target: Note\n"
                          "    morphName: notable\n    joinTable: post_notes\n"
                          "  bare:\n    type: Association\n    relation: MorphToMany\n    target: Note\n")},
  }));
  // The names come back sorted, post_notes before taggables, though the file declares the tags
  // first.
  EXPECT_EQ(Keys(CollectPrevMorphPivotTables(&snapshots)), (Names{"post_notes", "taggables"}));
  EXPECT_EQ(Keys(CollectPrevMorphPivotTables(nullptr)), Names{});
}

// --- In the migration run ---

const Yaml kUsersAndRoles = {
    {"User", Properties("  name:\n    type: String\n" + ManyToMany("roles", "Role"))},
    {"Role", Properties("  name:\n    type: String\n" + ManyToMany("users", "User", "    mappedBy: roles\n"))},
};

// Join-table drops have no schema name, so their entries end in a space after ".php", and the
// expected strings must keep it.
Names FileNames(const std::vector<MigrationFile>& files) {
  Names names;
  for (const MigrationFile& file : files) names.push_back(file.file_name + " " + file.schema_name);
  return names;
}

// Follows the same join tables through a first run, an unchanged one, a forced one and one without
// the associations.
TEST(JoinTableMigrationsTest, CreatedOnceAfterTheirTablesAndDroppedWhenGone) {
  const std::string tags =
      "  tags:\n    type: Association\n    relation: MorphToMany\n    target: Role\n    morphName: taggable\n";
  Yaml with_morphs = kUsersAndRoles;
  // Appending works because User's text ends inside its properties, and `tags` has the matching
  // indent.
  with_morphs["User"] += tags;
  with_morphs["Post"] = Properties(tags);
  Yaml without = {{"User", Properties("  name:\n    type: String\n")},
                  {"Role", Properties("  name:\n    type: String\n")}};
  // Starts from the sets without associations and links Role to itself, which should produce no
  // join table in the first run and so no drop in the second.
  Yaml self = without;
  self["Role"] = Properties("  name:\n    type: String\n" + ManyToMany("parents", "Role"));

  // Posts, roles and users take 000000 to 000002 and the join tables follow, as their keys need
  // those tables. User and Post both declare taggable, yet there is one file, under Post, the
  // first in order.
  EXPECT_EQ(
      FileNames(RunScenario({{with_morphs}})),
      (Names{"2000_01_01_000000_create_posts_table.php Post", "2000_01_01_000001_create_roles_table.php Role",
             "2000_01_01_000002_create_users_table.php User", "2000_01_01_000003_create_role_user_pivot_table.php User",
             "2000_01_01_000004_create_taggables_table.php Post"}));
  // The next run finds the tables in the lock; a forced one creates them
  // again; once the associations are gone they are dropped.
  EXPECT_EQ(FileNames(RunScenario({{with_morphs}, {with_morphs}})).size(), 5u);
  const std::vector<MigrationFile> forced =
      RunScenario({{with_morphs}, {with_morphs, [](auto& o) { o.force = true; }}});
  // The forced run works under its own date, and its counter again reaches 000004 at taggables.
  EXPECT_EQ(FileNames(forced).back(), "2000_02_01_000004_create_taggables_table.php Post");
  // Post is gone along with the associations, so three drops follow the five creates: pivot, morph
  // pivot, then posts.
  EXPECT_EQ(
      FileNames(RunScenario({{with_morphs}, {without}})),
      (Names{"2000_01_01_000000_create_posts_table.php Post", "2000_01_01_000001_create_roles_table.php Role",
             "2000_01_01_000002_create_users_table.php User", "2000_01_01_000003_create_role_user_pivot_table.php User",
             "2000_01_01_000004_create_taggables_table.php Post",
             // After the alter dates of the modified User and Role; the join
             // tables go before the posts table they refer to.
             "2000_02_02_000002_drop_role_user_pivot_table.php ", "2000_02_02_000003_drop_taggables_table.php ",
             "2000_02_02_000004_drop_posts_table.php Post"}));
  // A self-referencing association never had a table to drop.
  for (const MigrationFile& file : RunScenario({{self}, {without}})) {
    EXPECT_NE(file.type, schema::MigrationKind::kDrop) << file.file_name;
  }
}

// Series declares the pair but Post, sorting first, would own it: the pair's
// pivot schema built the table, which goes before either side's table.
TEST(JoinTableMigrationsTest, DroppedWhicheverSideOwnedIt) {
  const std::string title = Properties("  title:\n    type: String\n");
  // PostSeries is absent from both later sets, so the drop has to be found from the previous run.
  // The empty schema name in the expected entries shows that it comes from the join-table step.
  const Yaml before = {{"Post", title},
                       {"Series", Properties(ManyToMany("posts", "Post"))},
                       {"PostSeries", "kind: pivot\npivotFor: [Post, Series]\nproperties: {}\n"}};
  struct Case {
    std::string name;
    Yaml after;
    Names want;
  };
  // Whichever side is removed, the join table must go first, since its foreign keys refer to both
  // tables.
  const std::vector<Case> cases = {
      {"the declaring schema removed",
       {{"Post", title}},
       {"drop_post_series_pivot_table.php ", "drop_series_table.php Series"}},
      {"the target removed", {{"Series", title}}, {"drop_post_series_pivot_table.php ", "drop_posts_table.php Post"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names drops;
    for (const MigrationFile& file : RunScenario({{before}, {c.after}})) {
      if (file.type != schema::MigrationKind::kDrop) continue;
      // The date prefix is 18 characters long, as in "2000_02_02_000002_": ten for the day, six
      // for the counter and two underscores. Without it the order of the drops is compared, not
      // their dates.
      drops.push_back(file.file_name.substr(18) + " " + file.schema_name);
    }
    EXPECT_EQ(drops, c.want);
  }
}

TEST(JoinTableMigrationsTest, PivotKindSchemaAndSchemaTablesTakePrecedence) {
  Yaml schemas = kUsersAndRoles;
  // The pair is given as Role, User while the association runs from User to Role; both orders make
  // the same key, so the association gives way to this schema.
  schemas["RoleUser"] = "kind: pivot\npivotFor: [Role, User]\nproperties: {}\n";
  // NeedsCreate turns this table down because roles belongs to the Role schema, so no second
  // create file for it appears.
  schemas["Team"] = Properties(ManyToMany("users", "User", "    joinTable: roles\n"));
  // RoleUser builds the pair's table; the team's join table is the roles
  // table itself.
  EXPECT_EQ(FileNames(RunScenario({{schemas}})),
            (Names{"2000_01_01_000000_create_roles_table.php Role", "2000_01_01_000001_create_users_table.php User",
                   "2000_01_01_000002_create_role_user_pivot_table.php RoleUser",
                   "2000_01_01_000003_create_teams_table.php Team"}));
}

TEST(JoinTableGoldenTest, CreatesAndDropsOverThreeRuns) {
  // The set mixes key types and connections: memberships joins a default team key to a Uuid user
  // key with a RESTRICT delete, taggables is shared by Post and Video and refers to an Int key,
  // and Report and Source both sit on the reporting connection.
  Yaml first = {
      {"User", "options:\n  id: Uuid\n" + Properties("  name:\n    type: String\n")},
      {"Team", Properties("  name:\n    type: String\n" +
                          ManyToMany("members", "User", "    joinTable: memberships\n    onDelete: RESTRICT\n"))},
      {"Post", Properties("  tags:\n    type: Association\n    relation: MorphToMany\n    target: Tag\n"
                          "    morphName: taggable\n")},
      {"Video", Properties("  tags:\n    type: Association\n    relation: MorphToMany\n    target: Tag\n"
                           "    morphName: taggable\n")},
      {"Tag", "options:\n  id: Int\n" + Properties("  name:\n    type: String\n")},
      {"Report", "connection: reporting\n" + Properties(ManyToMany("sources", "Source"))},
      {"Source", "connection: reporting\n" + Properties("  name:\n    type: String\n")},
  };
  // Then roles arrive with their pivot table, and the team memberships go.
  Yaml second = first;
  // Role sorts before User, which declares no inverse, so Role owns role_user_pivot.
  second["Role"] = Properties("  name:\n    type: String\n" + ManyToMany("users", "User"));
  // Without the members association the memberships table is no longer declared, so the second run
  // has to drop it.
  second["Team"] = Properties("  name:\n    type: String\n");
  // Then the video tags go; the posts keep the shared morph pivot.
  Yaml third = second;
  // Post still declares taggable, so taggables remains among the current tables and gets no drop.
  third["Video"] = Properties("  title:\n    type: String\n");

  const std::vector<MigrationFile> files = RunScenario({{first}, {second}, {third}});
  // The files of all three runs are checked as one list.
  ExpectGolden("pivot/three_runs", files, {"memberships", "taggables", "report_source_pivot", "role_user_pivot"});
  ExpectRunsInHarness(files);
}

}  // namespace
}  // namespace plivex::generator::laravel
