/*
 * Checks the test helpers against real directories, shell children and a forked child without root
 * rights. Helpers that are meant to fail a test are run through Failures, which catches their
 * GoogleTest failures as text, so that a case can expect them without failing itself. ScopedEnv
 * sets the variables those helpers read and puts the old values back at the end of each round, so
 * the rounds of a loop do not affect one another.
 */
#include "testing/testing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "testing/golden.h"

namespace plivex::testing {
namespace {

TEST(TempDir, HoldsAWrittenTreeAndGoesAway) {
  // Kept outside the block, so that the path can still be looked up after the directory object is
  // gone.
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    dir.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/blog/Post.yaml", "kind: object\n"}});
    EXPECT_EQ(dir.Read("schemas/blog/Post.yaml"), "kind: object\n");
    EXPECT_TRUE(dir.Exists("plivex.yaml"));
    EXPECT_FALSE(dir.Exists("missing.yaml"));
  }
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(RunProgram, CapturesBothStreamsStatusDirectoryEnvironmentAndInput) {
  TempDir dir;
  // Each command covers one option or result: pwd the directory, echo the variable, cat the input
  // up to its end, and the last two standard error and the status.
  RunResult result = RunProgram("/bin/sh", {.args = {"-c", "pwd; echo \"$PLIVEX_PROBE\"; cat; echo oops >&2; exit 3"},
                                     .dir = dir.path(),
                                     .env = {{"PLIVEX_PROBE", "set"}},
                                     .stdin_text = "typed\n"});
  EXPECT_EQ(result.out, dir.path() + "\nset\ntyped\n");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.status, 3);
}

TEST(RunProgram, PassesLargeInputAndOutputWithoutDeadlock) {
  // 1 MiB is more than a pipe holds by default. tee writes it to both streams while input is still
  // coming, so writing everything first and reading later would hang.
  std::string input(1 << 20, 'x');
  RunResult result = RunProgram("/bin/sh", {.args = {"-c", "tee /dev/stderr"}, .stdin_text = input});
  EXPECT_EQ(result.out.size(), input.size());
  EXPECT_EQ(result.err.size(), input.size());
  EXPECT_EQ(result.status, 0);
}

TEST(RunProgram, ReportsASignalAs128PlusItsNumber) {
  // The shell sends the signal to itself ($$); SIGTERM is 15, so the status is 143.
  RunResult result = RunProgram("/bin/sh", {.args = {"-c", "kill -TERM $$"}});
  EXPECT_EQ(result.status, 128 + 15);
}

// Sets a variable (or unsets it, for none) until the object goes.
class ScopedEnv {
 public:
  // Keeps the pointer `name`, not a copy, so the text must outlive the object; string literals do.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied at once, since changing the variable may invalidate what getenv returned. An unset
    // variable leaves old_ empty, and the destructor then unsets it again, which differs from
    // setting it to "".
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// The messages of the failures `run` reported, one a line.
template <typename Run>
std::string Failures(Run run) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    // Only failures reported on this thread are caught, and only until the reporter goes at the
    // end of the block.
    run();
  }
  std::string messages;
  for (int i = 0; i < results.size(); ++i) messages += std::string(results.GetTestPartResult(i).message()) + "\n";
  return messages;
}

TEST(Golden, OnlyOneUpdatesAndNeverUnderCi) {
  struct Case {
    std::optional<std::string> update;
    std::optional<std::string> ci;
    bool written;
    std::string failure;  // part of the failures; "" for none
  };
  // Only "1" outside CI rewrites the file. Under CI any value that is set, even "0", gives the
  // message about the variable, while an unset one leaves the plain comparison.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, "differs"},
      {"0", std::nullopt, false, "differs"},
      {"", std::nullopt, false, "differs"},
      {"yes", std::nullopt, false, "differs"},
      {"1", std::nullopt, true, ""},
      {"1", "true", false, "PLIVEX_UPDATE_GOLDEN is set under CI"},
      {"0", "true", false, "PLIVEX_UPDATE_GOLDEN is set under CI"},
      {std::nullopt, "true", false, "differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update.value_or("(unset)") + " under CI " + c.ci.value_or("(unset)"));
    TempDir dir;
    dir.Write({{"golden.txt", "old\n"}});
    ScopedEnv update("PLIVEX_UPDATE_GOLDEN", c.update);
    ScopedEnv ci("CI", c.ci);
    const std::string failures = Failures([&] { ExpectGolden(dir.Join("golden.txt"), "new\n"); });
    if (c.failure.empty()) {
      EXPECT_EQ(failures, "");
    } else {
      EXPECT_THAT(failures, ::testing::HasSubstr(c.failure));
    }
    // The file is checked as well as the messages: a refused update must leave the old content in
    // place.
    EXPECT_EQ(dir.Read("golden.txt"), c.written ? "new\n" : "old\n");
  }
}

TEST(MissingTool, FailsOnlyWhereEveryToolIsRequired) {
  for (const std::optional<std::string>& required : {std::optional<std::string>(), std::optional<std::string>("0"),
                                                     std::optional<std::string>("1")}) {
    SCOPED_TRACE(required.value_or("(unset)"));
    ScopedEnv env("PLIVEX_TEST_REQUIRE_TOOLS", required);
    std::string why;
    const std::string failures = Failures([&] { why = MissingTool("psql is not installed"); });
    // The text comes back in all three cases, also when the test is failed.
    EXPECT_EQ(why, "psql is not installed");
    if (required == "1") {
      EXPECT_THAT(failures, ::testing::HasSubstr("psql is not installed (PLIVEX_TEST_REQUIRE_TOOLS=1: every engine, "
                                                 "PHP module and program must be here)"));
    } else {
      EXPECT_EQ(failures, "");
    }
  }
}

TEST(RunUnprivileged, TheChildIsBoundByPermissions) {
  TempDir dir;
  dir.Write({{"locked/kept.txt", "kept\n"}});
  // 0555 allows listing and reading but no new entries. It binds nobody as well, who owns the
  // directory after the handover.
  ASSERT_EQ(::chmod(dir.Join("locked").c_str(), 0555), 0);
  RunUnprivileged(dir.path(), [&] {
    EXPECT_NE(::geteuid(), 0u);
    EXPECT_EQ(dir.Read("locked/kept.txt"), "kept\n");
    EXPECT_EQ(::open(dir.Join("locked/new.txt").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    // Tells a refused permission from other reasons for open to fail, such as a missing directory.
    EXPECT_EQ(errno, EACCES);
  });
  EXPECT_FALSE(dir.Exists("locked/new.txt"));
  // Without write permission, a TempDir cleaned up by a user other than root could not remove the
  // file inside.
  ASSERT_EQ(::chmod(dir.Join("locked").c_str(), 0755), 0);
}

}  // namespace
}  // namespace plivex::testing
