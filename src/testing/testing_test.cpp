#include "testing/testing.h"

#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace plivex::testing {
namespace {

TEST(TempDir, HoldsAWrittenTreeAndGoesAway) {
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
  RunResult result = RunProgram("/bin/sh", {.args = {"-c", "pwd; echo \"$PLIVEX_PROBE\"; cat; echo oops >&2; exit 3"},
                                     .dir = dir.path(),
                                     .env = {{"PLIVEX_PROBE", "set"}},
                                     .stdin_text = "typed\n"});
  EXPECT_EQ(result.out, dir.path() + "\nset\ntyped\n");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.status, 3);
}

TEST(RunProgram, PassesLargeInputAndOutputWithoutDeadlock) {
  std::string input(1 << 20, 'x');
  RunResult result = RunProgram("/bin/sh", {.args = {"-c", "tee /dev/stderr"}, .stdin_text = input});
  EXPECT_EQ(result.out.size(), input.size());
  EXPECT_EQ(result.err.size(), input.size());
  EXPECT_EQ(result.status, 0);
}

TEST(RunProgram, ReportsASignalAs128PlusItsNumber) {
  RunResult result = RunProgram("/bin/sh", {.args = {"-c", "kill -TERM $$"}});
  EXPECT_EQ(result.status, 128 + 15);
}

}  // namespace
}  // namespace plivex::testing
