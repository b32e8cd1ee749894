/*
 * Tests how one lock serves several projects when a run covers just some of them. Small builders
 * make records, and the cases feed them to MergeWorkspaceLock, whose result goes either into a
 * lock by hand or into BuildWorkspaceLock, which settles the version and the list of changes.
 * PreviousProjectSnapshot then reads back what one project last generated. Later cases turn a lock
 * into flat run-record state and back, first directly and then through lock::Rebuild over two
 * diverging runs. The last test stands apart and reads the id type of a user model.
 */
#include "project/workspace_lock.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plivex::project {
namespace {

using Lists = std::map<std::string, std::vector<std::string>>;

// The column name is what sets two records of one name apart: Record("Tag") and Record("Tag",
// "label") compare unequal, which the tests use as a changed table.
lock::SchemaSnapshot Record(std::string name, std::string column = "title") {
  lock::SchemaSnapshot record{.name = std::move(name), .kind = "object"};
  record.properties[column].type = "String";
  return record;
}

lock::SnapshotMap Snapshot(std::vector<lock::SchemaSnapshot> records) {
  lock::SnapshotMap map;
  // std::move is just a cast here, so record.name is still whole when the map copies it for the
  // key: a pair builds its first member before its second.
  for (lock::SchemaSnapshot& record : records) map.emplace(record.name, std::move(record));
  return map;
}

// Two projects sharing Tag: shop has Product, blog has Post.
lock::LockFile TwoProjectLock() {
  lock::LockFile lock{.version = 3, .timestamp = "2026-01-01T00:00:00Z"};
  lock.snapshot = Snapshot({Record("Product"), Record("Post"), Record("Tag")});
  lock.workspace_project_schemas = {{"shop", {"Product", "Tag"}}, {"blog", {"Post", "Tag"}}};
  return lock;
}

TEST(MergeWorkspaceLock, KeepsWhatTheProjectsLeftOutLastGenerated) {
  const lock::LockFile previous = TwoProjectLock();
  // shop alone renames Tag's column and drops Product.
  const WorkspaceSnapshots run = {{"shop", Snapshot({Record("Tag", "label")})}};
  // Forcing changes nothing here, as the previous lock lists its projects; it matters for a lock
  // without lists, tested further down.
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "plain");
    const MergedWorkspaceLock merged = MergeWorkspaceLock(&previous, run, force);
    // Shop's list is replaced by what it ran with, while blog's is carried over because blog did
    // not run. No list names Product afterwards, so its record goes; Post stays because blog still
    // names it.
    EXPECT_EQ(merged.project_schemas, (Lists{{"blog", {"Post", "Tag"}}, {"shop", {"Tag"}}}));
    EXPECT_EQ(merged.snapshot, Snapshot({Record("Post"), Record("Tag", "label")}));
    // blog still generated the old Tag: its next run must write the change.
    EXPECT_EQ(merged.project_snapshots, (std::map<std::string, lock::SnapshotMap>{{"blog", Snapshot({Record("Tag")})}}));

    lock::LockFile next = previous;
    next.snapshot = merged.snapshot;
    next.workspace_project_schemas = merged.project_schemas;
    next.workspace_project_snapshots = merged.project_snapshots;
    schema::SchemaCollection blog;
    blog["Post"].name = "Post";
    blog["Tag"].name = "Tag";
    // Post comes from the shared records while Tag comes from blog's own entry, so it has the
    // column title although the shared Tag now has label.
    EXPECT_EQ(PreviousProjectSnapshot(&next, "blog", blog), Snapshot({Record("Post"), Record("Tag")}));

    // Once blog ran too, the lock holds one record again.
    const MergedWorkspaceLock settled =
        MergeWorkspaceLock(&next, {{"blog", Snapshot({Record("Post"), Record("Tag", "label")})}}, false);
    EXPECT_TRUE(settled.project_snapshots.empty());
    EXPECT_EQ(settled.snapshot, Snapshot({Record("Post"), Record("Tag", "label")}));
  }
}

// What a project counts as generated: only what it generated itself, so
// that a project joining later writes every table of its own.
TEST(PreviousProjectSnapshot, HoldsWhatTheProjectGenerated) {
  lock::LockFile single{.version = 1};
  single.snapshot = Snapshot({Record("Product"), Record("Tag")});
  struct Case {
    std::string name;
    lock::LockFile lock;
    std::string project;
    lock::SnapshotMap want;
  };
  // The second and third cases both ask for admin and differ in the lock alone: where lists exist
  // and omit it, nothing counts as generated, even though Product and Tag are on record; without
  // lists, the records count for whichever project asks.
  const std::vector<Case> cases = {
      {"a project of the lock", TwoProjectLock(), "shop", Snapshot({Record("Product"), Record("Tag")})},
      {"a project the lock does not list", TwoProjectLock(), "admin", {}},
      {"a lock written by a single project", single, "admin", Snapshot({Record("Product"), Record("Tag")})},
  };
  schema::SchemaCollection schemas;
  schemas["Product"].name = "Product";
  schemas["Tag"].name = "Tag";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PreviousProjectSnapshot(&c.lock, c.project, schemas), c.want);
  }
}

TEST(MergeWorkspaceLock, RecordsTwoDefinitionsOfOneNameApart) {
  const WorkspaceSnapshots run = {{"blog", Snapshot({Record("Tag", "label")})}, {"shop", Snapshot({Record("Tag")})}};
  const MergedWorkspaceLock merged = MergeWorkspaceLock(nullptr, run, false);
  // The last project in name order gives the merged record.
  EXPECT_EQ(merged.snapshot, Snapshot({Record("Tag")}));
  // Blog's label column differs from the shared record, so blog gets an entry of its own; shop has
  // none, because its Tag is the shared one.
  EXPECT_EQ(merged.project_snapshots,
            (std::map<std::string, lock::SnapshotMap>{{"blog", Snapshot({Record("Tag", "label")})}}));
}

// Without lists nothing tells which project Old belongs to, so a plain run does not take its
// absence from shop as a removal. A forced run leaves just what the run holds.
TEST(MergeWorkspaceLock, ALockWithoutProjectListsKeepsItsRecordsUnlessForced) {
  lock::LockFile single{.version = 2};
  single.snapshot = Snapshot({Record("Old"), Record("Tag")});
  const WorkspaceSnapshots run = {{"shop", Snapshot({Record("Tag")})}};
  EXPECT_EQ(MergeWorkspaceLock(&single, run, false).snapshot, Snapshot({Record("Old"), Record("Tag")}));
  EXPECT_EQ(MergeWorkspaceLock(&single, run, true).snapshot, Snapshot({Record("Tag")}));
}

TEST(BuildWorkspaceLock, NewVersionOnlyWhenSomethingChanged) {
  const lock::LockFile previous = TwoProjectLock();
  struct Case {
    std::string name;
    WorkspaceSnapshots run;
    bool new_version;
    std::size_t changes;
  };
  // Version and changes are separate: admin adds a project list, which makes the lock differ, but
  // Tag is already on record with the same column, so no schema change is counted. In the last
  // case neither shop nor blog names Product any longer, so its removal is one change.
  const std::vector<Case> cases = {
      {"nothing changed", {{"shop", Snapshot({Record("Product"), Record("Tag")})}}, false, 0},
      {"a new project of known schemas", {{"admin", Snapshot({Record("Tag")})}}, true, 0},
      {"a schema removed", {{"shop", Snapshot({Record("Tag")})}}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceLockToWrite next =
        BuildWorkspaceLock(previous, false, MergeWorkspaceLock(&previous, c.run, false), {}, {},
                           lock::AuditLogSnapshot());
    EXPECT_EQ(next.new_version, c.new_version);
    EXPECT_EQ(next.lock.version, c.new_version ? 4 : 3);
    if (c.new_version) {
      EXPECT_EQ(next.lock.changes.size(), c.changes);
    } else {
      EXPECT_EQ(next.lock, previous);
    }
  }
}

TEST(BuildWorkspaceLock, AFirstLockAddsEverySchema) {
  const WorkspaceSnapshots run = {{"blog", Snapshot({Record("Post"), Record("Tag")})},
                                  {"shop", Snapshot({Record("Product"), Record("Tag")})}};
  WorkspaceLockToWrite first =
      BuildWorkspaceLock(std::nullopt, false, MergeWorkspaceLock(nullptr, run, false), {}, {}, lock::AuditLogSnapshot());
  EXPECT_TRUE(first.new_version);
  EXPECT_EQ(first.lock.version, 1);
  // Four records come in but three changes go out, since both projects hold the same Tag.
  EXPECT_EQ(first.lock.changes.size(), 3u);
  EXPECT_EQ(first.lock.workspace_project_schemas, (Lists{{"blog", {"Post", "Tag"}}, {"shop", {"Product", "Tag"}}}));

  WorkspaceLockToWrite empty =
      BuildWorkspaceLock(std::nullopt, false, MergeWorkspaceLock(nullptr, {{"none", {}}}, false), {}, {}, {});
  ASSERT_EQ(empty.lock.changes.size(), 1u);
  EXPECT_EQ(empty.lock.changes[0].action, lock::kInitial);
}

// A lock rebuilt from the run records is not on disk: it is written as a
// new version even when the run changed nothing.
TEST(BuildWorkspaceLock, ARebuiltLockIsANewVersion) {
  const lock::LockFile previous = TwoProjectLock();
  const WorkspaceSnapshots run = {{"shop", Snapshot({Record("Product"), Record("Tag")})}};
  // The same run as the "nothing changed" case above, which stays at version 3; the second
  // argument, true here, is what makes it version 4.
  WorkspaceLockToWrite next =
      BuildWorkspaceLock(previous, true, MergeWorkspaceLock(&previous, run, false), {}, {}, lock::AuditLogSnapshot());
  EXPECT_TRUE(next.new_version);
  EXPECT_EQ(next.lock.version, 4);
  EXPECT_EQ(next.lock.workspace_project_schemas, previous.workspace_project_schemas);
  // Given back for the run's record.
  EXPECT_EQ(next.previous, previous);
}

schema::SchemaCollection SchemasNamed(const std::vector<std::string>& names) {
  schema::SchemaCollection schemas;
  for (const std::string& name : names) schemas[name].name = name;
  return schemas;
}

// The run records hold each project's schemas as it last generated them:
// the lock rebuilt from that state gives every project the previous state
// the lock gave it, whatever the lock's form.
TEST(WorkspaceRecordState, GivesEveryProjectItsPreviousStateBack) {
  lock::LockFile apart = TwoProjectLock();
  // blog last generated another Tag than shop.
  apart.workspace_project_snapshots["blog"] = Snapshot({Record("Tag", "label")});
  lock::LockFile single{.version = 2};
  single.snapshot = Snapshot({Record("Product"), Record("Tag")});
  // The first workspace run over a single project's lock keeps its records.
  lock::LockFile joined = TwoProjectLock();
  // Old is on record but in no project's list, a mix that neither of the plain forms has.
  joined.snapshot.emplace("Old", Record("Old"));
  struct Case {
    std::string name;
    lock::LockFile lock;
  };
  const std::vector<Case> cases = {
      {"two projects sharing a schema", TwoProjectLock()},
      {"a shared schema generated apart", apart},
      {"a lock written by a single project", single},
      {"a single project's lock that a workspace run took on", joined},
  };
  const schema::SchemaCollection everything = SchemasNamed({"Old", "Post", "Product", "Tag"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the version and the flat state go in. TakeWorkspaceRecordState must draw the project
    // lists and blog's separate Tag back out of that state in place, so it has to run before a
    // project is read.
    lock::LockFile rebuilt{.version = c.lock.version, .snapshot = WorkspaceRecordState(c.lock)};
    TakeWorkspaceRecordState(rebuilt);
    for (std::string_view project : {"shop", "blog", "admin"}) {
      SCOPED_TRACE(project);
      EXPECT_EQ(PreviousProjectSnapshot(&rebuilt, project, everything),
                PreviousProjectSnapshot(&c.lock, project, everything));
    }
    EXPECT_EQ(rebuilt.workspace_project_schemas, c.lock.workspace_project_schemas);
    EXPECT_EQ(WorkspaceRecordState(rebuilt), WorkspaceRecordState(c.lock));
  }
}

// Two branches run one project apart: one changes a table, the other adds
// one. The records each run leaves merge (lock::Rebuild) into the state
// that holds both, for that project only.
TEST(WorkspaceRecordState, TwoBranchesRecordsMergeIntoBothChanges) {
  const lock::LockFile base = TwoProjectLock();
  // Both branches start from the same base, so each gets version 4 and the same parent in from;
  // their timestamps and noted changes tell them apart.
  const auto run = [&](const WorkspaceSnapshots& snapshots, std::string start, std::string timestamp) {
    WorkspaceLockToWrite next =
        BuildWorkspaceLock(base, false, MergeWorkspaceLock(&base, snapshots, false), {}, {}, lock::AuditLogSnapshot());
    next.lock.timestamp = std::move(timestamp);
    lock::RunRecord record{.from = {std::move(start)}, .version = next.lock.version, .timestamp = next.lock.timestamp};
    // Compares the base state with the new lock and fills in the record's schemas and removed;
    // without it the record would carry no change for Rebuild to merge.
    NoteWorkspaceRunChanges(WorkspaceRecordState(base), next.lock, record);
    return record;
  };
  lock::SchemaSnapshot edited = Record("Product");
  edited.properties["price"].type = "Int";
  lock::RunHistory history;
  history.runs.emplace("start", WorkspaceStartRecordOf(base));
  history.runs.emplace("edited", run({{"shop", Snapshot({edited, Record("Tag")})}}, "start", "2026-01-02T00:00:00Z"));
  history.runs.emplace(
      "added", run({{"shop", Snapshot({Record("Product"), Record("Tag"), Record("Coupon")})}}, "start",
                   "2026-01-03T00:00:00Z"));
  // The key is the project and the schema name joined by a slash, and shop's unchanged Tag is not
  // noted.
  EXPECT_EQ(history.runs.at("edited").schemas, (lock::SnapshotMap{{"shop/Product", edited}}));
  EXPECT_TRUE(history.runs.at("edited").removed.empty());
  history.heads = {"added", "edited"};

  Result<lock::RebuiltState> state = lock::Rebuild(history, ".plivex/runs");
  ASSERT_TRUE(state.has_value()) << state.error().message();
  lock::LockFile rebuilt{.version = state->version, .snapshot = std::move(state->snapshot)};
  TakeWorkspaceRecordState(rebuilt);
  EXPECT_EQ(PreviousProjectSnapshot(&rebuilt, "shop", SchemasNamed({"Coupon", "Product", "Tag"})),
            Snapshot({edited, Record("Tag"), Record("Coupon")}));
  EXPECT_EQ(PreviousProjectSnapshot(&rebuilt, "blog", SchemasNamed({"Post", "Tag"})),
            Snapshot({Record("Post"), Record("Tag")}));
}

TEST(AuditUserKeyType, IsTheModelsIdTypeName) {
  lock::SchemaSnapshot uuid = Record("User");
  uuid.options = lock::SchemaOptionsSnapshot{.id = yaml::Value("Uuid")};
  lock::SchemaSnapshot big = Record("Admin");
  big.options = lock::SchemaOptionsSnapshot{.id = yaml::Value(true)};
  const lock::SnapshotMap snapshot = Snapshot({uuid, big});
  // A text id gives its type name. The value true names no type and gives the empty string, as
  // does a model that is not on record.
  EXPECT_EQ(AuditUserKeyType(snapshot, "User"), "Uuid");
  EXPECT_EQ(AuditUserKeyType(snapshot, "Admin"), "");
  EXPECT_EQ(AuditUserKeyType(snapshot, "Nobody"), "");
}

}  // namespace
}  // namespace plivex::project
