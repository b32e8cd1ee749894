// The generate lock between processes: a run that finds it held waits, then
// fails with the already-running message; the switch turns it off.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "base/file_lock.h"
#include "base/fs.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

const std::string kAlreadyRunning =
    "Error: another `plivex generate` is already running (lock at .plivex/.generate.lock). Wait for it to finish, "
    "or remove the lock file if it is stale (underlying: context deadline exceeded)\n";

// The lock as another process would hold it: flock locks belong to the open
// file, so this one excludes the child's.
FileLock HoldGenerateLock(const Project& project) {
  EXPECT_TRUE(MkdirAll(project.path() + "/.plivex").has_value());
  Result<FileLock> lock = FileLock::Acquire(project.path() + "/.plivex/.generate.lock", std::chrono::seconds(1));
  EXPECT_TRUE(lock.has_value());
  return std::move(*lock);
}

// Waits the full five seconds in each case.
TEST(GenerateLock, HeldLockMakesGenerateAndResetFailWithoutTouchingAnything) {
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {{{"generate"}}, {{"reset", "--yes"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Project project(BlogProject());
    FileLock held = HoldGenerateLock(project);
    const testing::FileTree before = project.Files();

    RunResult result = project.Run(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kBannerText + kAlreadyRunning);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(project.Files(), before);
  }
}

TEST(GenerateLock, SwitchedOffIgnoresAHolder) {
  Project project(BlogProject());
  FileLock held = HoldGenerateLock(project);
  RunResult result = project.Run({"generate"}, {{"PLIVEX_NO_GENERATE_LOCK", "1"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(project.Exists(".plivex/lock.json"));
}

TEST(GenerateLock, SwitchedOffCreatesNoLockFile) {
  Project project(BlogProject());
  RunResult check = project.Run({"generate", "--check"}, {{"PLIVEX_NO_GENERATE_LOCK", "1"}});
  EXPECT_EQ(check.status, 1);
  EXPECT_FALSE(project.Exists(".plivex"));

  RunResult result = project.Run({"generate"}, {{"PLIVEX_NO_GENERATE_LOCK", "1"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(project.Exists(".plivex/.generate.lock"));
}

TEST(GenerateLock, LockFileStaysAndTheNextRunTakesIt) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  EXPECT_TRUE(project.Exists(".plivex/.generate.lock"));

  RunResult result = project.Run({"generate"});
  EXPECT_EQ(result.out, "No changes detected. Use --force to regenerate all migrations.\n");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace plivex::e2e
