// A run validates each connection's schemas, and validation keeps the policy
// conditions it parsed in the records it checks. The outputs that encode the
// whole collection afterwards (schemas.json) still show the conditions as
// written, whether the project has one connection or several.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kGuarded = R"(properties:
  status:
    type: String
policies:
  - permit: [view]
    when: 'status = "published"'
  - permit: [edit]
    when:
      - id = $user.id
      - $user.role = "editor"
)";

TEST(SchemasJson, ShowsPolicyConditionsAsWrittenOnOneConnectionAndOnSeveral) {
  struct Case {
    std::string name;
    std::string config;
    std::string note;  // Note.yaml
  };
  const std::string two_connections = kStableConfig +
                                      "  logs:\n"
                                      "    driver: sqlite\n"
                                      "    migrations:\n"
                                      "      - type: laravel\n"
                                      "        path: database/logs\n"
                                      "        stableTimestamps: true\n";
  const Case cases[] = {
      {"one connection", kStableConfig, kNote},
      {"two connections", two_connections, "connection: logs\n" + kNote},
  };
  for (const Case& c : cases) {
    Project project({
        {"plivex.yaml", c.config},
        {"schemas/Page.yaml", kGuarded},
        {"schemas/Note.yaml", c.note},
    });
    RunResult result = project.Run({"generate", "--migrations-only"});
    ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
    const std::string json = project.Read("database/plivex/schemas.json");
    EXPECT_THAT(json, HasSubstr(R"("when": "status = \"published\"")")) << c.name;
    EXPECT_THAT(json, HasSubstr(R"("id = $user.id",)")) << c.name;
    EXPECT_THAT(json, Not(HasSubstr("\"operator\""))) << c.name;
  }
}

}  // namespace
}  // namespace plivex::e2e
