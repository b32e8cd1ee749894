/*
 * Checks the exact text DescribeChange returns for one schema change. The first test walks a table
 * of changes whose two sides hold typed snapshots, column lists or JSON strings; the second passes
 * an index as a JSON object. Both compare whole strings, so a different sign, space or arrow fails
 * them.
 */
#include <string>

#include <gtest/gtest.h>

#include "json/value.h"
#include "lock/diff.h"
#include "project/diff.h"

namespace plivex::project {
namespace {

// Every kind of change the diff makes has a line of its own, which tells
// what changed; only a kind this release does not know is printed raw.
TEST(DescribeChange, EveryKindHasItsLine) {
  // The switch is passed beside the change, not inside it; the row that sets it expects the
  // "[migrations: false]" suffix.
  struct Case {
    std::string name;
    lock::SchemaChange change;
    bool migrations_off = false;
    std::string want;
  };
  // Between them the two indexes cover the "unique" wording and the "named" suffix: this one sets
  // both, the next neither.
  const lock::IndexSnapshot named{.columns = {"email"}, .unique = true, .name = "uniq_email"};
  const lock::IndexSnapshot plain{.columns = {"status", "placed_at"}};
  // A row sets from and to only where its case has that side. A primary key change with no from
  // reads "(none)", while a connection moved from an empty name reads "(default)".
  const Case cases[] = {
      {"index added", {.action = "index_added", .schema = "Order", .to = plain}, false,
       "+ Added index: Order (status, placed_at)"},
      {"unique index added, migrations off", {.action = "index_added", .schema = "User", .to = named}, true,
       "+ Added unique index: User (email) named uniq_email [migrations: false]"},
      {"index removed", {.action = "index_removed", .schema = "Order", .from = plain}, false,
       "- Removed index: Order (status, placed_at)"},
      {"unique constraint added",
       {.action = "unique_added", .schema = "Booking", .to = std::vector<std::string>{"room", "slot"}}, false,
       "+ Added unique constraint: Booking (room, slot)"},
      {"unique constraint removed",
       {.action = "unique_removed", .schema = "Booking", .from = std::vector<std::string>{"room"}}, false,
       "- Removed unique constraint: Booking (room)"},
      {"primary key changed",
       {.action = "primary_key_changed",
        .schema = "Setting",
        .from = std::vector<std::string>{"code"},
        .to = std::vector<std::string>{"scope", "code"}},
       false, "~ Primary key changed: Setting (code) → (scope, code)"},
      {"primary key written where none was",
       {.action = "primary_key_changed", .schema = "Setting", .to = std::vector<std::string>{"code"}}, false,
       "~ Primary key changed: Setting (none) → (code)"},
      {"connection moved",
       {.action = "connection_moved", .schema = "Order", .from = json::Value(""), .to = json::Value("analytics")},
       false, "~ Connection moved: Order (default) → analytics"},
      {"policies changed", {.action = "policy_changed", .schema = "Post"}, false, "~ Policies changed: Post"},
      {"the first lock", {.action = "initial"}, false, "+ Initial generation"},
      {"a kind of a later release", {.action = "table_split", .schema = "Post"}, false, "? table_split: Post"},
  };
  for (const Case& c : cases) {
    // All rows fail at the same assertion, so the trace tells which one it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeChange({.change = c.change, .migrations_off = c.migrations_off}), c.want);
  }
}

// Read back from a lock file, a change holds plain JSON: the line is the same.
TEST(DescribeChange, ChangeReadBackFromALockReadsAlike) {
  json::Object index;
  index.Set("columns", json::Value(json::Array{json::Value("email")}));
  index.Set("unique", json::Value(true));
  // The object has no name key, so the expected line ends after the columns.
  EXPECT_EQ(DescribeChange({.change = {.action = "index_added", .schema = "User", .to = json::Value(std::move(index))}}),
            "+ Added unique index: User (email)");
}

}  // namespace
}  // namespace plivex::project
