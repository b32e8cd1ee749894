#include "base/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"

namespace plivex {
namespace {

class ProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    old_cwd_ = buffer;
    Result<std::string> dir = MakeTempDir(testing::TempDir(), "process-test-*");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    dir_ = *dir;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_TRUE(MkdirAll("sub").has_value());
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    EXPECT_TRUE(RemoveAll(dir_).has_value());
  }

  static Status Shell(std::string script, std::string dir = "") {
    return RunProcess({.program = "sh", .args = {"-c", std::move(script)}, .dir = std::move(dir)});
  }

  std::string old_cwd_;
  std::string dir_;
};

TEST_F(ProcessTest, RunsInTheWorkingDirectoryWithArgumentsUnchanged) {
  Status ran = RunProcess({.program = "touch", .args = {"a file; rm -rf x", "$HOME"}, .dir = "sub"});
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_TRUE(Exists("sub/a file; rm -rf x"));
  EXPECT_TRUE(Exists("sub/$HOME"));
}

TEST_F(ProcessTest, RelativeProgramPathIsTakenFromTheWorkingDirectory) {
  ASSERT_TRUE(WriteFile("sub/tool.sh", "#!/bin/sh\ntouch ran\n", 0755).has_value());
  Status ran = RunProcess({.program = "./tool.sh", .dir = "sub"});
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_TRUE(Exists("sub/ran"));
}

TEST_F(ProcessTest, FailuresReadAsExitStatusSignalOrStartError) {
  struct Case {
    Status status;
    std::string_view want;
  };
  const Case cases[] = {
      {RunProcess({.program = "false"}), "exit status 1"},
      {Shell("exit 3"), "exit status 3"},
      {Shell("kill -TERM $$"), "signal: terminated"},
      {RunProcess({.program = "plivex-no-such-program"}),
       "exec: \"plivex-no-such-program\": executable file not found in $PATH"},
      {RunProcess({.program = "./none", .dir = "sub"}), "fork/exec ./none: no such file or directory"},
      {RunProcess({.program = "true", .dir = "missing"}), "chdir missing: no such file or directory"},
      {RunProcess({.program = "true", .dir = "sub/../sub/x"}),
       "chdir sub/../sub/x: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ASSERT_FALSE(c.status.has_value());
    EXPECT_EQ(c.status.error().message(), c.want);
  }
}

TEST_F(ProcessTest, EnvironmentIsInheritedWithExtraVariablesReplacing) {
  setenv("PLIVEX_TEST_KEPT", "kept", 1);
  setenv("PLIVEX_TEST_REPLACED", "old", 1);
  Status ran = RunProcess({.program = "sh",
                           .args = {"-c",
                                    "printf '%s %s %s' \"$PLIVEX_TEST_KEPT\" \"$PLIVEX_TEST_REPLACED\" "
                                    "\"$PLIVEX_TEST_ADDED\" > env.txt"},
                           .extra_env = {"PLIVEX_TEST_REPLACED=new", "PLIVEX_TEST_ADDED=added"}});
  unsetenv("PLIVEX_TEST_KEPT");
  unsetenv("PLIVEX_TEST_REPLACED");
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(ReadFile("env.txt").value(), "kept new added");
}

TEST_F(ProcessTest, StandardInputIsEmptyUnlessInherited) {
  ASSERT_TRUE(WriteFile("typed.txt", "typed\n").has_value());
  const int saved = dup(STDIN_FILENO);
  const int typed = open("typed.txt", O_RDONLY);
  ASSERT_GE(typed, 0);
  dup2(typed, STDIN_FILENO);
  close(typed);
  Status empty = Shell("cat > empty.txt");
  Status inherited = RunProcess({.program = "sh", .args = {"-c", "cat > inherited.txt"}, .inherit_stdin = true});
  dup2(saved, STDIN_FILENO);
  close(saved);

  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  ASSERT_TRUE(inherited.has_value()) << inherited.error().message();
  EXPECT_EQ(ReadFile("empty.txt").value(), "");
  EXPECT_EQ(ReadFile("inherited.txt").value(), "typed\n");
}

TEST_F(ProcessTest, OurBufferedOutputComesBeforeTheChilds) {
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  close(file);
  // stdout is a file now, so this line sits in the buffer until flushed.
  std::printf("before\n");
  Status ran = RunProcess({.program = "echo", .args = {"child"}});
  std::printf("after\n");
  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(ReadFile("out.txt").value(), "before\nchild\nafter\n");
}

TEST_F(ProcessTest, StartDetachedReturnsAndTheChildRuns) {
  StartDetached({.program = "touch", .args = {"detached.txt"}, .dir = "sub"});
  StartDetached({.program = "plivex-no-such-program"});  // ignored
  // Wait for the child without judging its speed.
  for (int i = 0; i < 600 && !Exists("sub/detached.txt"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Exists("sub/detached.txt"));
}

}  // namespace
}  // namespace plivex
