/*
 * Checks WriteFiles from the outside: each test sets up a temporary directory, passes a list of
 * files to write, and compares the result and what is left on disk with what it expects. Sql and
 * Capture build the inputs, one a file that belongs to a numbered series, the other options that
 * record the progress lines. Where a test must fail a write or see what was requested, it passes
 * its own Output through the options, and WriteFiles then writes and removes through that.
 */
#include "generator/golang/write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.h"
#include "base/output.h"
#include "testing/testing.h"

namespace plivex::generator::golang {
namespace {

using plivex::testing::TempDir;

// The `sequenced` flag, not the ".sql" name, is what marks the file's directory for the orphan
// clean-up.
GeneratedFile Sql(std::string path) { return {.path = std::move(path), .content = "-- x\n", .sequenced = true}; }

struct Capture {
  std::vector<std::string> lines;
  WriteOptions Options(bool verbose = true) {
    // The callback holds `this`, so the Capture must outlive the options and stay where it is.
    // Each line is copied into a string because the view passed in may point at a temporary.
    return {.verbose = verbose, .progress = [this](std::string_view line) { lines.emplace_back(line); }};
  }
};

TEST(WriteFiles, FormatsGoFilesAndCountsEveryFile) {
  TempDir dir;
  Capture capture;
  Result<int> written = WriteFiles(dir.path(),
                                   {{.path = "d/a.go", .content = "package d\ntype A struct{\nX int\nLonger string\n}\n"},
                                    {.path = "d/b.txt", .content = "x"}},
                                   capture.Options());
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(*written, 2);
  // The type column starts one space after the longest field name: "Longer" takes six characters,
  // so "X" is followed by six spaces and both types begin at the same column.
  EXPECT_EQ(dir.Read("d/a.go"), "package d\n\ntype A struct {\n\tX      int\n\tLonger string\n}\n");
  EXPECT_EQ(capture.lines, (std::vector<std::string>{"  Written: " + dir.Join("d/a.go"),
                                                     "  Written: " + dir.Join("d/b.txt")}));
  // The keyword `struct` is needed here because the function of the same name hides the type.
  struct stat info {};
  ASSERT_EQ(::stat(dir.Join("d/a.go").c_str(), &info), 0);
  // st_mode also carries the file type bits; the mask leaves only the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(WriteFiles, UnparsableGoIsWrittenRawWithAWarningOnlyWhenVerbose) {
  TempDir dir;
  Capture quiet;
  ASSERT_TRUE(WriteFiles(dir.path(), {{.path = "bad.go", .content = "package (\n"}}, quiet.Options(false)));
  EXPECT_EQ(dir.Read("bad.go"), "package (\n");
  EXPECT_TRUE(quiet.lines.empty());
  Capture loud;
  ASSERT_TRUE(WriteFiles(dir.path(), {{.path = "bad.go", .content = "package (\n"}}, loud.Options()));
  ASSERT_EQ(loud.lines.size(), 2u);
  EXPECT_TRUE(loud.lines[0].starts_with("  WARN: gofmt failed on " + dir.Join("bad.go") + ": "));
  EXPECT_TRUE(loud.lines[0].ends_with(" (writing raw)"));
}

TEST(WriteFiles, ExistingFileWithoutOverwriteIsSkipped) {
  TempDir dir;
  dir.Write({{"keep.txt", "mine"}});
  // Both files have `overwrite` off, so the only difference is whether the path exists: keep.txt
  // does and is skipped, fresh.txt does not and is written, which gives a count of 1.
  Result<int> written =
      WriteFiles(dir.path(), {{.path = "keep.txt", .content = "new", .overwrite = false},
                              {.path = "fresh.txt", .content = "new", .overwrite = false}});
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, 1);
  EXPECT_EQ(dir.Read("keep.txt"), "mine");
}

TEST(WriteFiles, NumberedDirectoriesLoseStaleSqlFiles) {
  TempDir dir;
  dir.Write({{"m/0001_a.sql", ""}, {"m/0004_d.sql", ""}, {"m/0005_e.sql", ""}, {"m/notes.sql", ""},
             {"m/README.md", ""}, {"m/OLD.SQL", ""}, {"m/sub/0009_x.sql", ""}, {"n/0007_z.sql", ""},
             {"inline/stale.sql", ""}});
  Capture capture;
  Result<int> written = WriteFiles(
      dir.path(),
      {Sql("m/0001_a.sql"), Sql("m/0002_b.sql"), Sql("m/0003_c.sql"), Sql("n/0001_y.sql"),
       {.path = "inline/migrations.go", .content = "package inline\n"}},
      capture.Options());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, 5);
  for (std::string_view gone : {"m/0004_d.sql", "m/0005_e.sql", "m/notes.sql", "n/0007_z.sql"}) {
    EXPECT_FALSE(dir.Exists(gone)) << gone;
  }
  // The survivors cover separate rules: files of this run, a name that is not ".sql", ".SQL" in
  // capitals (the suffix match is case-sensitive), a file in a subdirectory (the clean-up does not
  // descend), and a directory that received no sequenced file.
  for (std::string_view kept : {"m/0001_a.sql", "m/0003_c.sql", "m/README.md", "m/OLD.SQL", "m/sub/0009_x.sql",
                                "n/0001_y.sql", "inline/stale.sql"}) {
    EXPECT_TRUE(dir.Exists(kept)) << kept;
  }
  EXPECT_NE(std::ranges::find(capture.lines, "  Removed orphan: " + dir.Join("m/notes.sql")), capture.lines.end());
}

// Plain disk until the write numbered `fail_at`, which fails.
class FailingOutput final : public Output {
 public:
  // Calls count from 1, so 3 lets two writes through and fails the third.
  explicit FailingOutput(int fail_at) : fail_at_(fail_at) {}
  Status RemoveLater(std::string_view path) override { return disk_.RemoveLater(path); }
  Status MakeDirectory(std::string_view dir) override { return disk_.MakeDirectory(dir); }
  Result<std::string> ReplaceDirectory(std::string_view dir) override { return disk_.ReplaceDirectory(dir); }

 protected:
  // Only file writes advance the counter; making directories and removing files go straight to
  // `disk_` and cannot shift which write fails.
  Status WriteFile(const std::string& path, std::string_view bytes, mode_t) override {
    if (++calls_ == fail_at_) return Fail("disk full");
    return AtomicWriteFile(path, bytes);
  }

 private:
  DiskOutput disk_;
  int fail_at_;
  int calls_ = 0;
};

TEST(WriteFiles, FailureStopsWithNoCleanUp) {
  TempDir dir;
  dir.Write({{"m/0009_old.sql", ""}});
  FailingOutput output(3);
  Result<int> written = WriteFiles(dir.path(), {Sql("m/0001_a.sql"), Sql("m/0002_b.sql"), Sql("m/0003_c.sql")},
                                   {.output = &output});
  ASSERT_FALSE(written.has_value());
  // FailingOutput supplies just "disk full", and WriteFiles passes a write error on unchanged, so
  // the "writing <path>: " prefix has to come from the Output base class.
  EXPECT_EQ(written.error().message(), "writing " + dir.Join("m/0003_c.sql") + ": disk full");
  EXPECT_TRUE(dir.Exists("m/0002_b.sql"));
  // The failed write returns before the clean-up is reached, so the old file stays beside the two
  // new ones.
  EXPECT_TRUE(dir.Exists("m/0009_old.sql"));
}

// A file where a directory must go is found before anything is written.
TEST(WriteFiles, AFileInTheWayFailsBeforeAnyWrite) {
  // The second path has a missing directory between the file and the obstacle: the check finds
  // nothing at blocker/sub, climbs to blocker and reports that, so both cases name the same
  // obstacle.
  for (std::string_view blocked : {"blocker/x.go", "blocker/sub/x.go"}) {
    SCOPED_TRACE(blocked);
    TempDir dir;
    dir.Write({{"m/0009_old.sql", ""}, {"blocker", "a file where a directory must go"}});
    // The blocked file comes last, so the absence of 0001_a.sql shows that the whole list is
    // checked before the first write.
    Result<int> written =
        WriteFiles(dir.path(), {Sql("m/0001_a.sql"), Sql("m/0002_b.sql"), {.path = std::string(blocked), .content = ""}});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "creating dir for " + dir.Join(blocked) + ": " + dir.Join("blocker") +
                                             " is not a directory");
    EXPECT_FALSE(dir.Exists("m/0001_a.sql"));
    EXPECT_TRUE(dir.Exists("m/0009_old.sql"));
  }
}

// Two outputs sharing the numbered directory: a file written in the same
// run is never taken for a stale one.
TEST(WriteFiles, CleanUpKeepsEveryFileOfTheRun) {
  TempDir dir;
  dir.Write({{"m/0009_old.sql", ""}});
  // queries.sql is not sequenced itself, but it lands in a directory that 0001_a.sql marks for
  // clean-up, so it must count among the files written there.
  Result<int> written = WriteFiles(dir.path(), {Sql("m/0001_a.sql"), {.path = "m/queries.sql", .content = "SELECT 1;"}});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_TRUE(dir.Exists("m/queries.sql"));
  EXPECT_TRUE(dir.Exists("m/0001_a.sql"));
  EXPECT_FALSE(dir.Exists("m/0009_old.sql"));
}

TEST(WriteFiles, PathsOutsideTheRootAreRefusedBeforeAnyWrite) {
  TempDir dir;
  TempDir outside;
  ASSERT_EQ(::mkdir(dir.Join("root").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.Join("root/escape").c_str()), 0);
  // The root sits one level down, so a "../x.go" that slipped through would still land inside the
  // temporary directory.
  const std::string root = dir.Join("root");
  struct Case {
    std::string path;
  };
  // The "escape" paths look fine as text and are caught only once the link is resolved; "deeper"
  // does not exist yet, so the check must also work for a directory still to be made.
  const Case cases[] = {{"../x.go"}, {"a/../../x.go"}, {"/tmp/x.go"}, {"escape/x.go"}, {"escape/deeper/x.go"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<int> written =
        WriteFiles(root, {{.path = "first.txt", .content = "x"}, {.path = c.path, .content = "package x\n"}});
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().message().ends_with(": outside the target root " + root)) << written.error().message();
    EXPECT_FALSE(dir.Exists("root/first.txt"));
  }
  // A directory made through the link would appear here, in the link's target.
  EXPECT_TRUE(::access(outside.Join("deeper").c_str(), F_OK) != 0);
}

TEST(WriteFiles, LinkInsideTheRootIsFollowedAndAFileLinkIsReplaced) {
  TempDir dir;
  dir.Write({{"real/.keep", ""}, {"target.txt", "untouched"}});
  ASSERT_EQ(::symlink(dir.Join("real").c_str(), dir.Join("alias").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Join("target.txt").c_str(), dir.Join("real/out.txt").c_str()), 0);
  ASSERT_TRUE(WriteFiles(dir.path(), {{.path = "alias/out.txt", .content = "new"}}).has_value());
  EXPECT_EQ(dir.Read("real/out.txt"), "new");
  // Writing through the link would also make real/out.txt read "new"; only the unchanged target
  // tells replacing from following.
  EXPECT_EQ(dir.Read("target.txt"), "untouched");
}

TEST(WriteFiles, WritesAndRemovesThroughTheGivenOutput) {
  TempDir dir;
  dir.Write({{"m/0002_old.sql", ""}});
  MemoryOutput output;
  ASSERT_TRUE(
      WriteFiles(dir.path(), {{.path = "a.txt", .content = "1"}, Sql("m/0001_a.sql")}, {.output = &output}).has_value());
  EXPECT_EQ(output.files(), (std::map<std::string, MemoryOutput::File>{{dir.Join("a.txt"), {.bytes = "1"}},
                                                                       {dir.Join("m/0001_a.sql"), {.bytes = "-- x\n"}}}));
  EXPECT_EQ(output.removed(), std::set<std::string>{dir.Join("m/0002_old.sql")});
  // MemoryOutput just records what it is asked to do, so any change on disk would mean that
  // WriteFiles had bypassed the given output.
  EXPECT_TRUE(dir.Exists("m/0002_old.sql"));
  EXPECT_FALSE(dir.Exists("a.txt"));
}

}  // namespace
}  // namespace plivex::generator::golang
