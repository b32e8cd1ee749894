// The generate lock between processes: a run that finds it held waits, then
// fails with the already-running message; the switch turns it off.

#include <unistd.h>

#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file_lock.h"
#include "base/fs.h"
#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

// The message names the holder (this test process) and never advises
// removing the file: the lock goes with its process.
std::string AlreadyRunning() {
  return fmt::format("Error: another `plivex generate` is already running (process {} holds the lock at "
                     ".plivex/.generate.lock); waited 5s for it. Run again once it has finished: the lock is "
                     "released when that process ends\n",
                     ::getpid());
}

// The lock as another run holds it: flock locks belong to the open file, so
// these exclude the child's.
struct HeldLock {
  FileLock file;
  FileLock directory;
};

HeldLock HoldGenerateLock(const Project& project) {
  EXPECT_TRUE(MkdirAll(project.path() + "/.plivex").has_value());
  Result<FileLock> file = FileLock::Acquire(project.path() + "/.plivex/.generate.lock", std::chrono::seconds(1));
  Result<FileLock> directory =
      FileLock::Acquire(project.path() + "/.plivex", std::chrono::seconds(1), FileLock::Target::kDirectory);
  EXPECT_TRUE(file.has_value() && directory.has_value());
  return HeldLock{std::move(*file), std::move(*directory)};
}

// Waits the full five seconds in each case. A lock file removed while its
// holder runs (as the old message advised) lets no second run in.
TEST(GenerateLock, HeldLockMakesGenerateAndResetFailWithoutTouchingAnything) {
  struct Case {
    std::vector<std::string> args;
    bool remove_lock_file;
  };
  const Case cases[] = {{{"generate"}, false}, {{"reset", "--yes"}, false}, {{"generate"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.remove_lock_file ? ", lock file removed" : ""));
    Project project(BlogProject());
    HeldLock held = HoldGenerateLock(project);
    if (c.remove_lock_file) {
      ASSERT_TRUE(Remove(project.path() + "/.plivex/.generate.lock").has_value());
    }
    const testing::FileTree before = project.Files();

    RunResult result = project.Run(c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kBannerText + AlreadyRunning());
    EXPECT_EQ(result.status, 1);
    if (c.remove_lock_file) {
      // The waiting run made the file anew; nothing else.
      EXPECT_TRUE(project.Exists(".plivex/.generate.lock"));
      testing::FileTree after = project.Files();
      after.erase(".plivex/.generate.lock");
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(project.Files(), before);
    }
  }
}

TEST(GenerateLock, SwitchedOffIgnoresAHolder) {
  Project project(BlogProject());
  HeldLock held = HoldGenerateLock(project);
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
