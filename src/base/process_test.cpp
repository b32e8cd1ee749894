/*
 * Runs real child processes through RunProcess and StartDetached and judges them by the files they
 * leave, the lines they print and the text of their errors. The fixture enters a fresh temporary
 * directory for each test, so a relative path means the same place to the test and to a child
 * started without `dir`. Working directory, environment and standard descriptors belong to the
 * whole process: a test that changes one has to put it back, and two of these tests must not run
 * at once in one process. Descriptors are restored before the outcome is checked, because a failed
 * ASSERT leaves the test at once.
 */
#include "base/process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include <gtest/gtest.h>

#include "base/fs.h"

namespace plivex {
namespace {

class ProcessTest : public testing::Test {
 protected:
  // The old directory is read before the change, since TearDown has no other way back. "sub" gives
  // tests a `dir` that differs from our own working directory, so a child started in the wrong
  // place is noticed.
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
    // Leave the directory before removing it; otherwise the process would stand in a deleted
    // directory and the next SetUp's getcwd would fail.
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    EXPECT_TRUE(RemoveAll(dir_).has_value());
  }

  // The script travels as the single argument after -c, so its quotes and operators are read by
  // this sh alone. An empty `dir` keeps the fixture's directory.
  static Status Shell(std::string script, std::string dir = "") {
    return RunProcess({.program = "sh", .args = {"-c", std::move(script)}, .dir = std::move(dir)});
  }

  std::string old_cwd_;
  std::string dir_;
};

TEST_F(ProcessTest, RunsInTheWorkingDirectoryWithArgumentsUnchanged) {
  // A shell would split the first argument at the semicolon and expand the second; files with
  // exactly these names show that neither happened.
  Status ran = RunProcess({.program = "touch", .args = {"a file; rm -rf x", "$HOME"}, .dir = "sub"});
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_TRUE(Exists("sub/a file; rm -rf x"));
  EXPECT_TRUE(Exists("sub/$HOME"));
}

TEST_F(ProcessTest, RelativeProgramPathIsTakenFromTheWorkingDirectory) {
  // The script exists only below "sub", so "./tool.sh" can be found only if the path is resolved
  // after `dir` is applied. The mode makes it executable.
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
  // The children run while this array is being filled, in the order written; the loop below only
  // compares. `$$` is the shell's own process id, so that shell ends by a signal instead of
  // exiting. "true" is a valid program, which leaves the directory as the sole cause of the last
  // two failures, and the last one shows that the path is reported as given, not shortened to
  // "sub/x".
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
  // One variable for each origin: KEPT is set only in our environment, REPLACED in both with
  // different values, ADDED only in `extra_env`.
  Status ran = RunProcess({.program = "sh",
                           .args = {"-c",
                                    "printf '%s %s %s' \"$PLIVEX_TEST_KEPT\" \"$PLIVEX_TEST_REPLACED\" "
                                    "\"$PLIVEX_TEST_ADDED\" > env.txt"},
                           .extra_env = {"PLIVEX_TEST_REPLACED=new", "PLIVEX_TEST_ADDED=added"}});
  // Unset before the first assertion, so that a failure cannot leak the variables into later
  // tests.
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
  // Descriptor 0 is now the file, yet this child must read nothing. The order also matters: a
  // child that inherits the descriptor shares its file offset, so if this `cat` had consumed the
  // text, the second one would find the end of the file and "typed\n" would be missing below.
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
  // Empties the buffer while descriptor 1 is still the real output; earlier text would otherwise
  // end up in out.txt.
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int file = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  dup2(file, STDOUT_FILENO);
  close(file);
  // stdout is a file now, so this line sits in the buffer until flushed.
  std::printf("before\n");
  // The child writes straight to the descriptor. If RunProcess did not flush first, the file would
  // read "child", "before", "after".
  Status ran = RunProcess({.program = "echo", .args = {"child"}});
  std::printf("after\n");
  // Has to come before descriptor 1 is restored, or "after" would go to the real output and be
  // missing from the file.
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
    // At most 600 waits of 50 ms, so 30 seconds in all; the loop ends as soon as the file appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(Exists("sub/detached.txt"));
}

TEST_F(ProcessTest, CapturedStreamsArriveLineByLineAndNothingReachesOurs) {
  std::vector<std::string> out, err;
  const int saved = dup(STDOUT_FILENO);
  const int file = open("ours.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, STDOUT_FILENO);
  close(file);
  // The doubled line break has to arrive as an empty line, and "last", which has no break, once
  // the stream ends. The two streams are collected apart, so no order between them is required.
  // The callbacks capture locals by reference, which works because RunProcess returns only after
  // the child is done.
  Status ran = RunProcess({.program = "sh",
                           .args = {"-c", "printf 'one\\n\\ntwo\\n'; printf 'bad\\n' >&2; printf 'last'"},
                           .on_output = [&](std::string_view line) { out.emplace_back(line); },
                           .on_error = [&](std::string_view line) { err.emplace_back(line); }});
  // Pushes out anything still buffered while descriptor 1 is ours.txt, so that text wrongly sent
  // to stdout is caught by the last check.
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(out, (std::vector<std::string>{"one", "", "two", "last"}));
  EXPECT_EQ(err, (std::vector<std::string>{"bad"}));
  EXPECT_EQ(ReadFile("ours.txt").value(), "");
}

TEST_F(ProcessTest, CapturedChildThatFailsKeepsItsLinesAndStatus) {
  std::vector<std::string> err;
  // Only the error stream is captured here; the line must be delivered even though the call itself
  // fails.
  Status ran = RunProcess({.program = "sh",
                           .args = {"-c", "echo complaint >&2; exit 4"},
                           .on_error = [&](std::string_view line) { err.emplace_back(line); }});
  ASSERT_FALSE(ran.has_value());
  EXPECT_EQ(ran.error().message(), "exit status 4");
  EXPECT_EQ(err, (std::vector<std::string>{"complaint"}));
}

// The child and its own children ignore SIGTERM, so only the SIGKILL that
// follows it ends them; the group is ours to stop, not our process's.
TEST_F(ProcessTest, CancellationStopsTheChildsGroupWithTermThenKill) {
  Result<std::shared_ptr<Cancellation>> cancel = Cancellation::Create();
  ASSERT_TRUE(cancel.has_value());
  std::vector<std::string> out;
  // Cancelled once the child said it waits: by then the sleeper is recorded
  // and nothing is left for the child to print.
  Status ran = RunProcess({.program = "sh",
                           .args = {"-c", "trap '' TERM; sleep 30 & echo $! > started; echo waiting; wait"},
                           .on_output =
                               [&](std::string_view line) {
                                 out.emplace_back(line);
                                 // Cancels from inside the callback, while RunProcess is still
                                 // busy with the child, so the cancellation has to be noticed in
                                 // the middle of a run.
                                 if (line == "waiting") (*cancel)->Cancel();
                               },
                           .cancel = cancel->get(),
                           .kill_after = std::chrono::milliseconds(100)});
  ASSERT_FALSE(ran.has_value());
  EXPECT_TRUE(ran.error().Is(ErrorKind::kCancelled)) << ran.error().message();
  EXPECT_EQ(out, (std::vector<std::string>{"waiting"}));
  // Its group, the background sleep included, is gone (or dead and not yet
  // reaped by whoever inherited it).
  const std::string sleeper = "/proc/" + std::to_string(std::stol(ReadFile("started").value())) + "/stat";
  // In /proc/<pid>/stat the state letter follows the command name in parentheses, as in "(sleep)
  // S"; Z marks a dead process not yet reaped. A file that cannot be read counts as a process that
  // is gone.
  const auto alive = [&] {
    Result<std::string> stat = ReadFile(sleeper);
    return stat && stat->find(") Z ") == std::string::npos;
  };
  // Waits at most 600 times 20 ms, or 12 seconds. That is less than the sleeper's own 30, so after
  // a prompt return a survivor would still be running and fail the check.
  for (int i = 0; i < 600 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(alive());
}

TEST_F(ProcessTest, AlreadyCancelledStartsNothing) {
  Result<std::shared_ptr<Cancellation>> cancel = Cancellation::Create();
  ASSERT_TRUE(cancel.has_value());
  (*cancel)->Cancel();
  // `touch` would leave a file behind, so its absence shows that the child never ran. The options
  // hold a plain pointer; `cancel` keeps the object alive during the call.
  Status ran = RunProcess({.program = "touch", .args = {"made"}, .cancel = cancel->get()});
  ASSERT_FALSE(ran.has_value());
  EXPECT_TRUE(ran.error().Is(ErrorKind::kCancelled));
  EXPECT_FALSE(Exists("made"));
}

}  // namespace
}  // namespace plivex
