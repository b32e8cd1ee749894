// A run's new migration files sort after every file already in the output
// directory, whatever the clock or the fixed base gives, so that Laravel,
// which runs pending files in name order, never runs a new create before
// the tables it refers to.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

TEST(Timestamps, ASecondRunSortsAfterEveryFileOfTheFirst) {
  const std::string comment = "properties:\n  body:\n    type: Text\n"
                              "  post:\n    type: Association\n    relation: ManyToOne\n    target: Post\n";
  struct Case {
    std::string name;
    std::string config;
  };
  // The clock gives the second run a base inside the first run's seconds;
  // the fixed base gives every run the same one.
  const Case cases[] = {{"clock", kClockConfig}, {"stable", kStableConfig}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject(c.config));
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    const std::vector<std::string> first = project.List("database/migrations");
    ASSERT_FALSE(first.empty());
    project.Write({{"schemas/Comment.yaml", comment}, {"schemas/Note.yaml", "properties:\n  text:\n    type: Text\n"}});
    testing::RunResult result = project.Run({"generate"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::set<std::string> before(first.begin(), first.end());
    std::vector<std::string> added;
    for (const std::string& name : project.List("database/migrations")) {
      if (!before.contains(name)) added.push_back(name);
    }
    ASSERT_FALSE(added.empty());
    for (const std::string& name : added) EXPECT_GT(name, first.back()) << "new file " << name;
    EXPECT_TRUE(std::ranges::any_of(added, [](const std::string& name) {
      return name.find("_create_comments_table.php") != std::string::npos;
    }));
  }
}

// A forced run replaces the whole set, so the files it replaces do not push
// it later: the fixed base gives the same names every time.
TEST(Timestamps, AForcedRunKeepsTheNamesOfTheFixedBase) {
  Project project(BlogProject(kStableConfig));
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::vector<std::string> first = project.List("database/migrations");
  for (int round = 0; round < 2; ++round) {
    testing::RunResult result = project.Run({"generate", "--force"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(project.List("database/migrations"), first) << "forced run " << round + 1;
  }
}

}  // namespace
}  // namespace plivex::e2e
