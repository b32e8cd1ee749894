/*
 * Runs the diff adjustments on small schemas, signatures and diffs built in memory. The compound
 * tests take their types from the registry's built-in "japan" set, and the connection tests mostly
 * start from MoveDiff, which returns a fresh diff each time, so edits in one test do not reach
 * another. Where change lists are compared as whole vectors, the order in which changes are
 * appended is checked along with their content.
 */
#include "project/diff_adjust.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/value.h"

namespace plivex::project {
namespace {

// Sets just the name and the property types, which is all the cascade looks at; everything else
// keeps its default.
schema::LoadedSchema Schema(std::string name, std::map<std::string, std::string> property_types) {
  schema::LoadedSchema schema;
  schema.name = std::move(name);
  for (auto& [property, type] : property_types) schema.properties[property].type = type;
  return schema;
}

// Leaves `from` and `to` at their defaults, as the cascade does, so its results can be compared
// with these as whole values.
lock::SchemaChange Change(std::string_view action, std::string schema, std::string property = "") {
  return {.action = std::string(action), .schema = std::move(schema), .property = std::move(property)};
}

TEST(CompoundSignatures, ListSuffixesInByteOrder) {
  compound::Registry registry;
  registry.RegisterBuiltIn("japan");
  const CompoundSignatures signatures = CurrentCompoundSignatures(&registry);
  // Byte order, whatever order the registry expands the fields in: F sorts before K and K before
  // L.
  EXPECT_EQ(signatures.at("JapaneseName"),
            (std::vector<std::string>{"Firstname", "KanaFirstname", "KanaLastname", "Lastname"}));
  // Counts every compound type of the built-in set, so a type added to that set has to be counted
  // here too.
  EXPECT_EQ(signatures.size(), 3u);
  EXPECT_TRUE(CurrentCompoundSignatures(nullptr).empty());
}

TEST(CascadeCompoundChanges, TurnsChangedSuffixesIntoPropertyChanges) {
  compound::Registry registry;
  registry.RegisterBuiltIn("japan");
  schema::SchemaCollection schemas = {
      {"Customer", Schema("Customer", {{"name", "JapaneseName"}, {"email", "Email"}})},
      {"Staff", Schema("Staff", {{"name", "JapaneseName"}})},  // added in this run
  };
  lock::DiffResult diff;
  // Staff uses the same compound type as Customer, so only this entry keeps it out of the cascade.
  diff.added_schemas = {"Staff"};
  // The lock knew a "Kana" column that is gone and lacked the two kana ones.
  const CompoundSignatures previous = {{"JapaneseName", {"Firstname", "Kana", "Lastname"}}};

  CascadeCompoundChanges(&diff, schemas, &registry, previous);
  // Customer is listed once although three changes were made for it, and Staff not at all.
  EXPECT_EQ(diff.modified_schemas, std::vector<std::string>{"Customer"});
  // For each property the gained suffixes come before the lost ones. Customer's email yields
  // nothing, as its type has no changed signature.
  EXPECT_EQ(diff.changes, (std::vector<lock::SchemaChange>{
                              Change(lock::kPropertyAdded, "Customer", "name_KanaFirstname"),
                              Change(lock::kPropertyAdded, "Customer", "name_KanaLastname"),
                              Change(lock::kPropertyRemoved, "Customer", "name_Kana"),
                          }));
}

TEST(CascadeCompoundChanges, NeedsAPreviousSignature) {
  compound::Registry registry;
  registry.RegisterBuiltIn("japan");
  schema::SchemaCollection schemas = {{"Customer", Schema("Customer", {{"name", "JapaneseName"}})}};
  lock::DiffResult diff;
  // With no previous signatures no type counts as changed, although Customer uses one with four
  // columns.
  CascadeCompoundChanges(&diff, schemas, &registry, {});
  EXPECT_FALSE(diff.HasChanges());
  // The previous signature differs from anything registered, but without a registry there is no
  // current side to compare it with.
  CascadeCompoundChanges(&diff, schemas, nullptr, {{"JapaneseName", {"X"}}});
  EXPECT_FALSE(diff.HasChanges());
  // These signatures do make changes, which a call without a diff must not
  // try to write anywhere.
  lock::DiffResult changed;
  // The four current suffixes count as gained and X as lost, so this call does get as far as
  // writing to the diff.
  CascadeCompoundChanges(&changed, schemas, &registry, {{"JapaneseName", {"X"}}});
  EXPECT_TRUE(changed.HasChanges());
  // Nothing to check afterwards: the call passes by returning without touching the null pointer.
  CascadeCompoundChanges(nullptr, schemas, &registry, {{"JapaneseName", {"X"}}});
}

// Report moved from connection "a" to the default "b", written without a
// connection on the new side.
lock::DiffResult MoveDiff() {
  lock::DiffResult diff;
  diff.modified_schemas = {"Report"};
  // Report's first two changes are of kinds that a create replaces. The policy change is of such a
  // kind too but belongs to Other, so it shows that the filter looks at the schema's name as well.
  diff.changes = {
      Change(lock::kPropertyAdded, "Report", "total"),
      Change(lock::kIndexAdded, "Report"),
      Change(lock::kPolicyChanged, "Other"),
      {.action = std::string(lock::kConnectionMoved),
       .schema = "Report",
       .from = json::Value("a"),
       .to = json::Value("")},
  };
  return diff;
}

TEST(AdjustDiffForConnectionMoves, ShowsEachConnectionItsSide) {
  const lock::DiffResult diff = MoveDiff();
  lock::SchemaSnapshot old_report{.name = "Report", .kind = "object", .connection = "a"};
  const lock::SnapshotMap previous = {{"Report", old_report}};

  // Seen from "a", the connection Report leaves. The empty new side resolves to the default "b",
  // so the two sides differ and the move counts.
  std::optional<lock::DiffResult> old_side = AdjustDiffForConnectionMovesWithDefault(&diff, &previous, "a", "b");
  ASSERT_TRUE(old_side);
  EXPECT_EQ(old_side->removed_schemas, std::vector<std::string>{"Report"});
  // The side that loses the schema keeps it among the modified ones.
  EXPECT_EQ(old_side->modified_schemas, std::vector<std::string>{"Report"});
  // The four changes of the input plus the removal, which comes last.
  ASSERT_EQ(old_side->changes.size(), 5u);
  EXPECT_EQ(old_side->changes.back().action, lock::kSchemaRemoved);
  EXPECT_EQ(old_side->changes.back().from, lock::ChangeValue(old_report));

  // Seen from "b", which the move names only through the default.
  std::optional<lock::DiffResult> new_side = AdjustDiffForConnectionMovesWithDefault(&diff, &previous, "b", "b");
  ASSERT_TRUE(new_side);
  EXPECT_EQ(new_side->added_schemas, std::vector<std::string>{"Report"});
  EXPECT_TRUE(new_side->modified_schemas.empty());
  // Report's property, index and connection changes are gone, Other's policy change stays in its
  // place, and the create is appended: four less three plus one makes two.
  EXPECT_EQ(new_side->changes, (std::vector<lock::SchemaChange>{Change(lock::kPolicyChanged, "Other"),
                                                                 Change(lock::kSchemaAdded, "Report")}));

  // "c" is on neither side of the move, so its view is the input unchanged.
  std::optional<lock::DiffResult> third = AdjustDiffForConnectionMovesWithDefault(&diff, &previous, "c", "b");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->changes, diff.changes);
  EXPECT_EQ(diff.changes.size(), 4u);  // the input stays as it was

  EXPECT_FALSE(AdjustDiffForConnectionMovesWithDefault(nullptr, &previous, "a", "b"));
}

// A table taken back from elsewhere and moved in the same run is a create
// on its new connection, which takes nothing back.
TEST(AdjustDiffForConnectionMoves, ATableTakenBackAndMovedIsACreateThere) {
  lock::DiffResult diff = MoveDiff();
  diff.managed_here = {"Report"};
  // The previous snapshots may be null here: only the side that loses a schema reads them.
  std::optional<lock::DiffResult> new_side = AdjustDiffForConnectionMovesWithDefault(&diff, nullptr, "b", "b");
  ASSERT_TRUE(new_side);
  EXPECT_EQ(new_side->added_schemas, std::vector<std::string>{"Report"});
  EXPECT_TRUE(new_side->managed_here.empty());
}

TEST(AdjustDiffForConnectionMoves, RemovedSchemaWithoutPreviousSnapshotGetsAnEmptyRecord) {
  const lock::DiffResult diff = MoveDiff();
  std::optional<lock::DiffResult> old_side = AdjustDiffForConnectionMovesWithDefault(&diff, nullptr, "a", "b");
  ASSERT_TRUE(old_side);
  // The removal is still reported, with a default-built snapshot in place of the one that could
  // not be looked up.
  EXPECT_EQ(old_side->changes.back().from, lock::ChangeValue(lock::SchemaSnapshot{}));
}

// Both sides resolve to "main". Without the check for equal sides, "main" would match the old side
// first and Report would be reported as removed.
TEST(AdjustDiffForConnectionMoves, MoveBetweenUnsetAndTheDefaultNameIsNoMove) {
  lock::DiffResult diff;
  diff.changes = {{.action = std::string(lock::kConnectionMoved),
                   .schema = "Report",
                   .from = json::Value(""),
                   .to = json::Value("main")}};
  std::optional<lock::DiffResult> adjusted = AdjustDiffForConnectionMovesWithDefault(&diff, nullptr, "main", "main");
  ASSERT_TRUE(adjusted);
  EXPECT_EQ(adjusted->changes, diff.changes);
  EXPECT_TRUE(adjusted->added_schemas.empty());
}

TEST(BuildAuditLogSnapshot, FillsFromTheAuditSection) {
  // A null configuration and one without an audit section give the same default record, and the
  // "Uuid" passed in does not appear in it.
  EXPECT_EQ(BuildAuditLogSnapshot(nullptr, "Uuid"), lock::AuditLogSnapshot{});
  config::PlivexConfig config;
  EXPECT_EQ(BuildAuditLogSnapshot(&config, "Uuid"), lock::AuditLogSnapshot{});

  config.audit = config::AuditConfig{
      .model = "User", .log = true, .log_exclude = {"secret"}, .log_retention = "90d", .log_queue = "audits"};
  // The configured "secret" follows five built-in names: log_exclude adds to the default list and
  // does not replace it. The order of the list is compared too.
  EXPECT_EQ(BuildAuditLogSnapshot(&config, "Uuid"),
            (lock::AuditLogSnapshot{.enabled = true,
                                    .global_exclude = {"password", "remember_token", "api_token", "two_factor_secret",
                                                       "two_factor_recovery_codes", "secret"},
                                    .retention = "90d",
                                    .queue = "audits",
                                    .user_pk_type = "Uuid"}));
}

}  // namespace
}  // namespace plivex::project
