// A schema made an extend of itself and later an object schema again, as
// `generate` and `diff` tell it and as the lock records it.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

// The table is the program's again: no create, an alter of what the model
// has more than the table held, and one line saying so; also from a lock
// that an earlier version wrote, which records the hand-over only as a
// change.
TEST(Generate, AnExtendOfItselfMadeAnObjectAgainKeepsItsTable) {
  struct Case {
    std::string name;
    bool older_lock;  // the lock as written before the tables were kept
  };
  const std::vector<Case> cases = {{"the lock as written now", false}, {"a lock of an earlier version", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject());
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    const std::vector<std::string> before = project.List("database/migrations");
    project.Write({{"schemas/User.yaml", "kind: extend\ntarget: User\noptions:\n  id: BigInt\n"}});
    RunResult handed = project.Run({"generate"});
    ASSERT_EQ(handed.status, 0) << handed.out << handed.err;
    nlohmann::json lock = nlohmann::json::parse(project.Read(".plivex/lock.json"));
    ASSERT_TRUE(lock["managedElsewhere"].contains("User")) << lock.dump(2);
    EXPECT_EQ(lock["managedElsewhere"]["User"], lock["changes"][0]["from"]) << "the table as built";
    if (c.older_lock) {
      lock.erase("managedElsewhere");
      project.Write({{".plivex/lock.json", lock.dump(2)}});
    }

    project.Write({{"schemas/User.yaml", kUser + "  nick:\n    type: String\n    nullable: true\n"}});
    RunResult diff = project.Run({"diff"});
    EXPECT_NE(diff.out.find("  ~ Managed here again: User (its table stays)\n  + Added property: User.nick\n"),
              std::string::npos)
        << diff.out;
    RunResult result = project.Run({"generate"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out,
              "Laravel: 1 migration(s) written to database/migrations\n"
              "⚠ User is managed by plivex again (no longer an extend of a table created elsewhere): its table users "
              "is not created but kept, and altered where its columns differ from those plivex last recorded for "
              "it.\n"
              "Schemas: database/plivex/schemas.json\nGenerated 2 file(s). Lock file updated (v3).\n");
    std::vector<std::string> added;
    for (const std::string& name : project.List("database/migrations")) {
      if (std::ranges::find(before, name) == before.end()) added.push_back(name);
    }
    ASSERT_EQ(added, std::vector<std::string>{"2000_01_04_000000_alter_users_table.php"});
    const std::string alter = project.Read("database/migrations/" + added.front());
    EXPECT_NE(alter.find("$table->string('nick')"), std::string::npos) << alter;
    EXPECT_EQ(alter.find("'email'"), std::string::npos) << "the table has its email column already: " << alter;

    lock = nlohmann::json::parse(project.Read(".plivex/lock.json"));
    EXPECT_EQ(lock["changes"][0]["action"], "schema_managed_here");
    EXPECT_FALSE(lock.contains("managedElsewhere")) << "no stand-in is left";
  }
}

}  // namespace
}  // namespace plivex::e2e
