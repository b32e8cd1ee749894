// `diff` after a merge that took one side's lock: it compares the schemas
// with the state generate settles on, the one the run records come to, and
// not with the lock alone, so it shows exactly the changes the next
// generate writes. One line says that the lock is not the records' state;
// diff writes nothing, not even the lock.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/project.h"

namespace plivex::e2e {
namespace diff_records {
namespace {

using ::testing::HasSubstr;

const std::string kDir = "database/migrations";
const std::string kConfig =
    "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n        path: " + kDir + "\n";

const std::string kPost = "properties:\n  title:\n    type: String\n";
const std::string kViews = "  views:\n    type: Int\n    nullable: true\n";
const std::string kBody = "  body:\n    type: Text\n    nullable: true\n";
const std::string kSummary = "  summary:\n    type: String\n    nullable: true\n";

RunResult MustRun(const Project& project, std::vector<std::string> args) {
  RunResult result = project.Run(std::move(args));
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  return result;
}

// The files of `project` below `dir` that `other` lacks.
testing::FileTree Added(const Project& project, const testing::FileTree& other, const std::string& dir) {
  testing::FileTree added;
  for (const auto& [path, text] : project.Files()) {
    if (path.starts_with(dir + "/") && !other.contains(path)) added.emplace(path, text);
  }
  return added;
}

// Main adds `views` to Post, a branch adds `body`; the merge takes main's
// .plivex (its lock does not know `body`) with the branch's migration and
// run record, and the user settles the schema. The lock alone would show
// `body` as added, which the branch's migration adds already, and miss
// its removal.
TEST(DiffRecords, ShowsWhatGenerateThenWrites) {
  struct Case {
    std::string name;
    std::string post;            // the schema as the user settles it
    bool lock_deleted = false;   // instead of main's taken
    std::string out;             // diff's
    std::string migration = {};  // what the one migration generate writes holds; none when empty
  };
  const Case cases[] = {
      {.name = "both columns kept", .post = kPost + kViews + kBody, .out = "No changes detected.\n"},
      {.name = "both columns kept, the lock deleted",
       .post = kPost + kViews + kBody,
       .lock_deleted = true,
       .out = "No changes detected.\n"},
      {.name = "the branch's column taken out",
       .post = kPost + kViews,
       .out = "Found 1 change(s):\n\n  - Removed property: Post.body\n",
       .migration = "dropColumn('body')"},
      {.name = "a column added after the merge",
       .post = kPost + kViews + kBody + kSummary,
       .out = "Found 1 change(s):\n\n  + Added property: Post.summary\n",
       .migration = "'summary'"},
  };
  Project base({{"plivex.yaml", kConfig}, {"schemas/Post.yaml", kPost}});
  MustRun(base, {"generate"});
  Project main(base.Files()), branch(base.Files());
  main.Write({{"schemas/Post.yaml", kPost + kViews}});
  MustRun(main, {"generate"});
  branch.Write({{"schemas/Post.yaml", kPost + kBody}});
  MustRun(branch, {"generate"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project merged(main.Files());
    for (const auto& [path, text] : branch.Files()) {
      if ((path.starts_with(kDir + "/") || path.starts_with(".plivex/runs/")) && !merged.Exists(path)) {
        merged.Write({{path, text}});
      }
    }
    merged.Write({{"schemas/Post.yaml", c.post}});
    if (c.lock_deleted) merged.Remove(".plivex/lock.json");

    const testing::FileTree before = merged.Files();
    RunResult diff = MustRun(merged, {"diff"});
    EXPECT_EQ(diff.out, c.out);
    const std::string why = c.lock_deleted
                                ? "is missing"
                                : "is not the state its run records come to (one side of a merge taken, or an older lock)";
    EXPECT_THAT(diff.err, HasSubstr(".plivex/lock.json " + why +
                                    ": the run records in .plivex/runs win; the changes are shown against them, and "
                                    "`plivex generate` rewrites the lock from them.\n"));
    EXPECT_EQ(Difference(merged.Files(), before), "");

    MustRun(merged, {"generate"});
    const testing::FileTree written = Added(merged, before, kDir);
    if (c.migration.empty()) {
      EXPECT_EQ(written, testing::FileTree());
    } else {
      ASSERT_EQ(written.size(), 1u);
      EXPECT_THAT(written.begin()->second, HasSubstr(c.migration));
    }
    RunResult after = MustRun(merged, {"diff"});
    EXPECT_EQ(after.out, "No changes detected.\n");
    EXPECT_EQ(after.err, kBannerText);
  }
}

}  // namespace
}  // namespace diff_records
}  // namespace plivex::e2e
