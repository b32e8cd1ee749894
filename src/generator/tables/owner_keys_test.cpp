/*
 * Checks the owner key changes over small schema sets written as YAML. Each test turns one set
 * into a snapshot for the previous run and loads another as the current schemas. The tests of the
 * single tables compare whole changes, so a wrong `widened` fails as a wrong type does, while the
 * test of the kept list looks at which tables are reported.
 */
#include "generator/tables/owner_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "generator/tables/test_support.h"
#include "lock/snapshot.h"

namespace plivex::generator::tables {
namespace {

using test::Schemas;

// No id option here, and the cases below count such an owner as "BigInt"; the next two set Uuid
// and String, which gives one owner for each type the cases mix.
const std::string kPost = "properties:\n  cover:\n    type: File\n";
const std::string kDoc = "options:\n  id: Uuid\nproperties:\n  scan:\n    type: File\n";
const std::string kNamed = "options:\n  id: String\nproperties:\n  scan:\n    type: File\n";

// Whether files.fileable_id changes from the owners of one run to those of
// the next, and how.
TEST(FilesOwnerKeyChange, WidenedOnlyToATextThatHoldsEveryKey) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> after;
    std::optional<OwnerKeyChange> want;
  };
  const auto change = [](std::string from, std::string to, bool widened) {
    return OwnerKeyChange{.table = "files", .column = "fileable_id", .from = from, .to = to, .widened = widened};
  };
  // Owners of one type give that type and mixed owners give "". In the third case Post and Doc
  // gave "" before, so the column stays a text although only number keys are left.
  const std::vector<Case> cases = {
      {"same owners", {{"Post", kPost}}, {{"Post", kPost}}, std::nullopt},
      {"a number-keyed owner beside a UUID one", {{"Post", kPost}}, {{"Post", kPost}, {"Doc", kDoc}},
       change("BigInt", "", true)},
      {"a text already holds them", {{"Post", kPost}, {"Doc", kDoc}}, {{"Post", kPost}}, std::nullopt},
      {"UUID keys made number keys", {{"Doc", kDoc}}, {{"Post", kPost}}, change("Uuid", "BigInt", false)},
      {"String keys may be longer than the text", {{"Named", kNamed}}, {{"Named", kNamed}, {"Post", kPost}},
       change("String", "", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilesOwnerKeyChange(lock::BuildSnapshot(Schemas(c.before)), Schemas(c.after)), c.want);
  }
}

TEST(AuditsOwnerKeyChange, FollowsTheSchemasTheLogRecords) {
  const std::map<std::string, std::string> before = {{"Post", "properties:\n  title:\n    type: String\n"}};
  // Doc turns its log on itself and is recorded whatever the run's switch says; Post sets nothing
  // and follows the switch. This lets the two expectations differ by the last argument alone.
  const std::map<std::string, std::string> after = {
      {"Post", "properties:\n  title:\n    type: String\n"},
      {"Doc", "options:\n  id: Uuid\n  audit:\n    log: true\nproperties:\n  title:\n    type: String\n"}};
  // With the switch off, only Doc is recorded: UUID keys where number keys were.
  EXPECT_EQ(AuditsOwnerKeyChange(lock::BuildSnapshot(Schemas(before)), true, Schemas(after), false),
            (OwnerKeyChange{.table = "audits", .column = "auditable_id", .from = "BigInt", .to = "Uuid"}));
  // With it on, both: a text.
  EXPECT_EQ(AuditsOwnerKeyChange(lock::BuildSnapshot(Schemas(before)), true, Schemas(after), true),
            (OwnerKeyChange{.table = "audits", .column = "auditable_id", .from = "BigInt", .to = "", .widened = true}));
}

TEST(OwnerKeysKept, OnlyTablesThatWereThereAndStay) {
  const std::map<std::string, std::string> uuid_owner = {{"Doc", kDoc}};
  const std::map<std::string, std::string> number_owner = {{"Post", kPost}};
  std::vector<OwnerKeyChange> kept =
      OwnerKeysKept(lock::BuildSnapshot(Schemas(uuid_owner)), false, Schemas(number_owner), false, false);
  // Uuid to BigInt is not widened, so files is kept. Both audit switches are off and neither
  // schema sets its own, so audits adds no second entry. The assertion ends the test on an empty
  // list, before kept[0] is read.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].table, "files");
  // No File property before: the run creates the table, with the key it needs.
  EXPECT_TRUE(OwnerKeysKept(lock::BuildSnapshot(Schemas({{"Post", "properties:\n  title:\n    type: String\n"}})), false,
                            Schemas(number_owner), false, false)
                  .empty());
}

}  // namespace
}  // namespace plivex::generator::tables
