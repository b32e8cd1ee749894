// A run's writes as one transaction: what a rollback, a commit and the
// recovery after a killed run leave on disk.

#include "lock/journal/journal.h"

#include "lock/output_record.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"
#include "testing/testing.h"

namespace plivex::lock {
namespace {

using plivex::testing::FileTree;

constexpr std::string_view kLockPath = ".plivex/lock.json";
constexpr std::string_view kJournalPath = ".plivex/generate-journal.json";

// What the runs of these tests write.
const RecoveryScope kScope = {
    .files = {"database/plivex/schemas.json"},
    .directories = {{.path = "database/migrations", .endings = {".php"}, .replaced = true},
                    {.path = "sql", .endings = {".sql"}, .replaced = true},
                    {.path = "database/extra", .endings = {".txt"}}},
};

// Every test runs inside a fresh project directory.
class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    old_cwd_ = buffer;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    dir_.Write({
        {"database/migrations/2000_create_users_table.php", "users v1"},
        {"database/plivex/schemas.json", "schemas v1"},
        {"sql/old.sql", "old"},
    });
    ASSERT_TRUE(Write(std::string(kLockPath), Lock(1)).has_value());
    ASSERT_TRUE(WriteVersion(kLockPath, Lock(1)).has_value());
  }
  void TearDown() override { ASSERT_EQ(chdir(old_cwd_.c_str()), 0); }

  static LockFile Lock(std::int64_t version) {
    return LockFile{.version = version, .timestamp = "2024-05-01T10:00:00Z"};
  }

  // Every regular file below the project, by path, with its content.
  static FileTree Files() {
    FileTree files;
    Status walked = WalkDir(".", [&](const WalkEntry& entry, const Error*) -> Result<WalkAction> {
      if (entry.is_regular) files[entry.path] = plivex::testing::ReadFile(entry.path);
      return WalkAction::kContinue;
    });
    EXPECT_TRUE(walked.has_value());
    return files;
  }

  // Files() as a run leaves them between its steps: the digits in the
  // names of backups and stagings as "N", and the journal without its text.
  static FileTree Seen() {
    static const std::regex kSibling(R"(\.plivex-(old|new)-[0-9]+)");
    FileTree seen;
    for (const auto& [path, content] : Files()) {
      seen[std::regex_replace(path, kSibling, ".plivex-$1-N")] = path == kJournalPath ? "" : content;
    }
    return seen;
  }

  // The steps of one forced run with a reset-like removal: the files it
  // writes, then the commit of lock version 2. Ends at the first failure.
  static Status ForcedRun(OutputTransaction& run, int stop_after) {
    const std::vector<std::function<Status()>> steps = {
        [&] { return run.RemoveLater("sql"); },
        [&] { return run.Write("database/plivex/schemas.json", "schemas v2"); },
        [&]() -> Status {
          Result<std::string> staging = run.ReplaceDirectory("database/migrations");
          if (!staging) return Fail(staging.error());
          if (Status a = run.Write(Join({*staging, "2000_create_users_table.php"}), "users v2"); !a) return a;
          return run.Write(Join({*staging, "2001_create_posts_table.php"}), "posts v2");
        },
        [&] { return run.MakeDirectory("database/extra"); },
        [&] { return run.Write("database/extra/note.txt", "note"); },
        [&] { return run.Commit(Lock(2), /*with_version_copy=*/true); },
    };
    for (int i = 0; i < stop_after && i < static_cast<int>(steps.size()); ++i) {
      if (Status done = steps[i](); !done) return done;
    }
    return {};
  }

  plivex::testing::TempDir dir_;
  std::string old_cwd_;
};

FileTree Without(FileTree files, std::initializer_list<std::string> paths) {
  for (const std::string& path : paths) files.erase(path);
  return files;
}

TEST_F(JournalTest, ACommittedRunLeavesExactlyItsNewSet) {
  const FileTree before = Files();
  OutputTransaction run{std::string(kLockPath)};
  Status done = ForcedRun(run, 6);
  ASSERT_TRUE(done.has_value()) << done.error().message();
  EXPECT_EQ(run.files_written(), 4u);

  FileTree want = Without(before, {"sql/old.sql"});
  want["database/plivex/schemas.json"] = "schemas v2";
  want["database/migrations/2000_create_users_table.php"] = "users v2";
  want["database/migrations/2001_create_posts_table.php"] = "posts v2";
  want["database/extra/note.txt"] = "note";
  want[".plivex/lock.json"] = Encode(Lock(2)).value();
  want[".plivex/versions/v2.json"] = Encode(Lock(2)).value();
  EXPECT_EQ(Files(), want);
}

// A folder named with a trailing slash or "/." is the folder: it is set
// aside, or replaced by its staging, as by its plain name.
TEST_F(JournalTest, AFolderSpeltWithATrailingSlashIsSetAsideAndReplaced) {
  for (const std::string spelled : {"database/migrations/", "database/migrations/."}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(spelled + (replace ? ", replaced" : ", set aside"));
      OutputTransaction run{std::string(kLockPath)};
      if (replace) {
        Result<std::string> staging = run.ReplaceDirectory(spelled);
        ASSERT_TRUE(staging.has_value()) << staging.error().message();
        ASSERT_TRUE(run.Write(Join({*staging, "2000_create_users_table.php"}), "users v2").has_value());
      } else {
        Status aside = run.RemoveLater(spelled);
        ASSERT_TRUE(aside.has_value()) << aside.error().message();
      }
      Status committed = run.Commit(Lock(2), /*with_version_copy=*/true);
      ASSERT_TRUE(committed.has_value()) << committed.error().message();
      const FileTree files = Files();
      EXPECT_EQ(files.contains("./database/migrations/2000_create_users_table.php") ||
                    files.contains("database/migrations/2000_create_users_table.php"),
                replace);
      for (const auto& [path, content] : files) EXPECT_EQ(path.find(".plivex-"), std::string::npos) << path;
    }
  }
}

// A folder the run made and took away again is made anew for the next file
// written into it.
TEST_F(JournalTest, AFolderTheRunMadeAndRemovedIsMadeAgainForItsNextFile) {
  OutputTransaction run{std::string(kLockPath)};
  Result<std::string> staging = run.ReplaceDirectory("database/migrations");
  ASSERT_TRUE(staging.has_value()) << staging.error().message();
  const std::string nested = Join({*staging, "nested"});
  ASSERT_TRUE(run.Write(Join({nested, "a.php"}), "first").has_value());
  ASSERT_TRUE(run.RemoveLater(nested).has_value());
  Status again = run.Write(Join({nested, "a.php"}), "again");
  ASSERT_TRUE(again.has_value()) << again.error().message();
  Status committed = run.Commit(Lock(2), /*with_version_copy=*/true);
  ASSERT_TRUE(committed.has_value()) << committed.error().message();
  EXPECT_EQ(plivex::testing::ReadFile("database/migrations/nested/a.php"), "again");
}

TEST_F(JournalTest, ARolledBackRunLeavesTheProjectAsItWas) {
  for (int stop_after = 0; stop_after <= 5; ++stop_after) {
    SCOPED_TRACE(stop_after);
    const FileTree before = Files();
    {
      OutputTransaction run{std::string(kLockPath)};
      Status done = ForcedRun(run, stop_after);
      ASSERT_TRUE(done.has_value()) << done.error().message();
      Status undone = run.Rollback();
      EXPECT_TRUE(undone.has_value()) << undone.error().message();
    }
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(Exists("database/extra"));
    EXPECT_EQ(ReadDir("database").value().size(), 2u);  // no staging or backup left
  }
}

// A run killed after any step leaves that step's change on disk; the next
// run's recovery undoes it when the lock was not yet replaced and finishes
// it when it was.
TEST_F(JournalTest, RecoveryAfterAKillEndsAsBeforeOrAsCommitted) {
  const FileTree before = Files();
  // What each step adds to what the steps before it left.
  struct Point {
    std::vector<std::string> gone;
    FileTree added;
    bool extra_dir = false;  // database/extra made
  };
  const Point points[] = {
      {.gone = {}, .added = {}},
      {.gone = {"sql/old.sql"}, .added = {{".sql.plivex-old-N/old.sql", "old"}, {std::string(kJournalPath), ""}}},
      {.gone = {},
       .added = {{"database/plivex/schemas.json", "schemas v2"},
                 {"database/plivex/.schemas.json.plivex-old-N", "schemas v1"}}},
      {.gone = {},
       .added = {{"database/.migrations.plivex-new-N/2000_create_users_table.php", "users v2"},
                 {"database/.migrations.plivex-new-N/2001_create_posts_table.php", "posts v2"}}},
      {.gone = {}, .added = {}, .extra_dir = true},
      {.gone = {}, .added = {{"database/extra/note.txt", "note"}}, .extra_dir = true},
  };
  FileTree left = before;
  for (int stop_after = 0; stop_after <= 6; ++stop_after) {
    SCOPED_TRACE(stop_after);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputTransaction run{std::string(kLockPath)};
      if (Status done = ForcedRun(run, stop_after); !done) {
        std::fprintf(stderr, "%s\n", done.error().message().c_str());
        _exit(2);
      }
      _exit(0);  // no destructor: as if killed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed before it was cut: " << status;
    if (stop_after < 6) {
      const Point& point = points[stop_after];
      for (const std::string& path : point.gone) left.erase(path);
      for (const auto& [path, content] : point.added) left[path] = content;
      EXPECT_EQ(Seen(), left);
      EXPECT_EQ(Exists("database/extra"), point.extra_dir);
    }
    Status recovered = RecoverOutputs(kLockPath, kScope);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
    EXPECT_FALSE(Exists(kJournalPath));
    if (stop_after < 6) {
      EXPECT_EQ(Files(), before);
      EXPECT_FALSE(Exists("database/extra"));
      EXPECT_EQ(ReadDir("database").value().size(), 2u);  // no staging or backup left
    } else {
      const FileTree committed = Files();
      EXPECT_EQ(committed.at("database/migrations/2001_create_posts_table.php"), "posts v2");
      EXPECT_EQ(committed.at(".plivex/lock.json"), Encode(Lock(2)).value());
      EXPECT_FALSE(committed.contains("sql/old.sql"));
    }
  }
}

// A file recorded as replaced keeps its old content under a second link
// until the new content takes the name. When the write fails (here at the
// file-size limit) the two names are links to one file, which rename leaves
// alone: the backup must still go, whether the run rolls back or a later
// run recovers.
TEST_F(JournalTest, AReplaceWhoseWriteFailedLeavesNoBackup) {
  for (const bool recover : {false, true}) {
    SCOPED_TRACE(recover ? "recovered by the next run" : "rolled back");
    const FileTree before = Files();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit = {.rlim_cur = 4096, .rlim_max = RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      OutputTransaction run{std::string(kLockPath)};
      if (run.Write("database/plivex/schemas.json", std::string(64 * 1024, 'x'))) _exit(3);
      if (!recover && !run.Rollback()) _exit(4);
      _exit(0);  // no destructor: as if killed when recovering
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (recover) {
      ASSERT_TRUE(RecoverOutputs(kLockPath, kScope).has_value());
    }
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(ReadDir("database/plivex").value().size(), 1u);
  }
}

// Files the run writes for the user keep the bits they are given and stay
// out of the count, and are taken back like any other.
TEST_F(JournalTest, AnUncountedWriteHasItsBitsAndIsUndone) {
  const FileTree before = Files();
  OutputTransaction run{std::string(kLockPath)};
  ASSERT_TRUE(run.Write(".vscode/settings.json", "{}", {.mode = 0600, .counted = false}).has_value());
  ASSERT_TRUE(run.Write("database/plivex/schemas.json", "user's", {.mode = 0640, .counted = false}).has_value());
  EXPECT_EQ(run.files_written(), 0u);
  EXPECT_EQ(Stat(".vscode/settings.json").value().mode & 07777, 0600u);
  EXPECT_EQ(Stat("database/plivex/schemas.json").value().mode & 07777, 0640u);
  ASSERT_TRUE(run.Rollback().has_value());
  EXPECT_EQ(Files(), before);
}

ino_t Inode(const char* path) {
  struct stat info {};
  EXPECT_EQ(lstat(path, &info), 0) << path;
  return info.st_ino;
}

// A file that would come out the same stays as it is, with no step in the
// journal; one that differs in its bytes or its bits, or a link in its
// place, is replaced as ever.
TEST_F(JournalTest, AFileThatComesOutTheSameIsLeftAlone) {
  dir_.Write({{"target.txt", "not ours"}});
  ASSERT_EQ(symlink("target.txt", "database/linked.json"), 0);
  ASSERT_EQ(chmod("database/plivex/schemas.json", 0644), 0);
  const ino_t schemas = Inode("database/plivex/schemas.json");
  const ino_t migration = Inode("database/migrations/2000_create_users_table.php");
  OutputTransaction run{std::string(kLockPath)};
  ASSERT_TRUE(run.Write("database/plivex/schemas.json", "schemas v1").has_value());
  EXPECT_FALSE(Exists(".plivex/generate-journal.json"));
  ASSERT_TRUE(run.MakeDirectory("database/migrations").has_value());
  ASSERT_TRUE(run.Write("database/migrations/2000_create_users_table.php", "users v1").has_value());
  EXPECT_EQ(ReadDir("database/migrations").value().size(), 1u);  // no backups made
  EXPECT_EQ(run.files_written(), 2u);
  EXPECT_EQ(Inode("database/plivex/schemas.json"), schemas);
  EXPECT_EQ(Inode("database/migrations/2000_create_users_table.php"), migration);

  ASSERT_TRUE(run.Write("database/plivex/schemas.json", "schemas v1", {.mode = 0600}).has_value());
  ASSERT_TRUE(run.Write("database/linked.json", "not ours").has_value());
  EXPECT_NE(Inode("database/plivex/schemas.json"), schemas);
  EXPECT_EQ(Stat("database/plivex/schemas.json").value().mode & 07777, 0600u);
  EXPECT_TRUE(Lstat("database/linked.json").value().is_regular);
  ASSERT_TRUE(run.Rollback().has_value());
  EXPECT_EQ(Stat("database/plivex/schemas.json").value().mode & 07777, 0644u);
  EXPECT_TRUE(Lstat("database/linked.json").value().is_symlink);
}

// What a committed or rolled-back run sets aside goes whole, a set of many
// files with a subdirectory among them, but a link inside it is removed as
// a link, and so is a link set aside: what they point at is not the run's.
TEST_F(JournalTest, WhatARunSetsAsideGoesWholeButNeverThroughALink) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    FileTree outside = {{"keep/precious.txt", "precious"}, {"keep/sub/deeper.txt", "deeper"}};
    dir_.Write(outside);
    FileTree old_set = {{"sql/inner/x.sql", "x"}, {"database/migrations/sub/deep.php", "deep"}};
    for (int i = 0; i < 40; ++i) old_set[fmt::format("database/migrations/{:04}_old.php", i)] = "old";
    dir_.Write(old_set);
    ASSERT_EQ(::symlink("../../keep", "database/migrations/link"), 0);
    ASSERT_EQ(::symlink("../keep", "sql/link"), 0);
    ASSERT_EQ(::symlink("keep", "linked"), 0);
    const FileTree before = Files();

    OutputTransaction run{std::string(kLockPath)};
    ASSERT_TRUE(run.RemoveLater("sql").has_value());
    ASSERT_TRUE(run.RemoveLater("linked").has_value());
    Result<std::string> staging = run.ReplaceDirectory("database/migrations");
    ASSERT_TRUE(staging.has_value());
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(run.Write(Join({*staging, fmt::format("{:04}_new.php", i)}), "new").has_value());
    }
    ASSERT_TRUE(run.Write(Join({*staging, "sub/fresh.php"}), "fresh").has_value());
    Status ended = commit ? run.Commit(Lock(2), /*with_version_copy=*/true) : run.Rollback();
    ASSERT_TRUE(ended.has_value()) << ended.error().message();

    const FileTree files = Files();
    for (const auto& [path, content] : outside) EXPECT_EQ(files.at(path), content) << path;
    const std::vector<DirEntry> database = ReadDir("database").value();
    EXPECT_EQ(database.size(), 2u);  // migrations and plivex: no staging or backup left
    if (commit) {
      EXPECT_FALSE(Exists("sql"));
      EXPECT_FALSE(Lstat("linked").has_value());
      EXPECT_EQ(ReadDir("database/migrations").value().size(), 41u);
      EXPECT_EQ(files.at("database/migrations/sub/fresh.php"), "fresh");
      EXPECT_FALSE(files.contains("database/migrations/sub/deep.php"));
    } else {
      EXPECT_EQ(files, before);
      EXPECT_TRUE(Lstat("database/migrations/link").value().is_symlink);
    }
    const std::vector<DirEntry> top = ReadDir(".").value();
    for (const DirEntry& entry : top) {
      EXPECT_FALSE(entry.name.find(".plivex-") != std::string::npos) << entry.name;
    }
    // The next case starts from the first state again.
    ASSERT_TRUE(RemoveAll("database/migrations").has_value());
    (void)RemoveAll("sql");
    (void)Remove("linked");
    dir_.Write({{"database/migrations/2000_create_users_table.php", "users v1"}, {"sql/old.sql", "old"}});
    ASSERT_TRUE(Write(std::string(kLockPath), Lock(1)).has_value());
  }
}

// The files of what a run sets aside or stages are unlinked on several
// threads before the directory goes, up to four a thread: at every size,
// committed or rolled back, the replaced set goes whole, and only from its
// own directory, never a file of the same name elsewhere (here in the
// working directory).
TEST_F(JournalTest, AReplacedDirectoryOfAnySizeGoesWholeAndAlone) {
  for (const std::size_t count : {0u, 1u, 4u, 5u, 33u, 300u}) {
    for (const bool commit : {true, false}) {
      SCOPED_TRACE(fmt::format("{} files, {}", count, commit ? "committed" : "rolled back"));
      FileTree old_set;
      FileTree mine;
      for (std::size_t i = 0; i < count; ++i) {
        const std::string name = fmt::format("{:05}.php", i);
        old_set["database/migrations/" + name] = "old";
        mine[name] = "mine";
      }
      dir_.Write(old_set);
      dir_.Write(mine);
      const FileTree before = Files();

      OutputTransaction run{std::string(kLockPath)};
      Result<std::string> staging = run.ReplaceDirectory("database/migrations");
      ASSERT_TRUE(staging.has_value()) << staging.error().message();
      FileTree want = before;
      if (commit) {
        std::erase_if(want, [](const auto& file) { return file.first.starts_with("database/migrations/"); });
        want[".plivex/lock.json"] = Encode(Lock(2)).value();
        want[".plivex/versions/v2.json"] = Encode(Lock(2)).value();
      }
      for (std::size_t i = 0; i < count; ++i) {
        const std::string name = fmt::format("{:05}.php", i);
        ASSERT_TRUE(run.Write(Join({*staging, name}), "new").has_value());
        if (commit) want["database/migrations/" + name] = "new";
      }
      Status ended = commit ? run.Commit(Lock(2), /*with_version_copy=*/true) : run.Rollback();
      ASSERT_TRUE(ended.has_value()) << ended.error().message();

      const FileTree files = Files();
      EXPECT_EQ(files.size(), want.size());
      for (const auto& [path, content] : want) {
        const auto found = files.find(path);
        if (found == files.end()) {
          ADD_FAILURE() << path << " is gone";
        } else {
          EXPECT_EQ(found->second, content) << path;
        }
      }
      EXPECT_EQ(ReadDir("database").value().size(), 2u);  // migrations and plivex: no staging or backup left

      // The next case starts from the first state again.
      ASSERT_TRUE(RemoveAll("database/migrations").has_value());
      dir_.Write({{"database/migrations/2000_create_users_table.php", "users v1"}});
      ASSERT_TRUE(Write(std::string(kLockPath), Lock(1)).has_value());
    }
  }
}

TEST_F(JournalTest, RecoveryRemovesLeftoverTemporariesAndRestoresAMissingVersionCopy) {
  dir_.Write({
      {".plivex/.lock-123.json.tmp", "partial"},
      {".plivex/versions/.lock-9.json.tmp", "partial"},
  });
  ASSERT_TRUE(Remove(".plivex/versions/v1.json").has_value());
  ASSERT_TRUE(RecoverOutputs(kLockPath, kScope).has_value());
  EXPECT_FALSE(Exists(".plivex/.lock-123.json.tmp"));
  EXPECT_FALSE(Exists(".plivex/versions/.lock-9.json.tmp"));
  ASSERT_TRUE(RestoreVersionCopy(kLockPath, Lock(1)).has_value());
  EXPECT_EQ(plivex::testing::ReadFile(".plivex/versions/v1.json"), Encode(Lock(1)).value());
}

TEST_F(JournalTest, WritesNeverShowAPartialFileAndCountEachPathOnce) {
  OutputTransaction run{std::string(kLockPath)};
  ASSERT_TRUE(run.MakeDirectory("database/migrations").has_value());
  ASSERT_TRUE(run.Write("database/migrations/a.php", "one").has_value());
  ASSERT_TRUE(run.Write("database/migrations/a.php", "two").has_value());
  EXPECT_EQ(run.files_written(), 1u);
  EXPECT_EQ(plivex::testing::ReadFile("database/migrations/a.php"), "two");
  const std::vector<DirEntry> entries = ReadDir("database/migrations").value();
  for (const DirEntry& entry : entries) {
    EXPECT_FALSE(entry.name.starts_with(".plivex-tmp-")) << entry.name;
  }
  ASSERT_TRUE(run.Rollback().has_value());
  EXPECT_FALSE(Exists("database/migrations/a.php"));
}

// all.sql and the numbered files of a directory the run adds to: a file
// replaced or removed there is back byte for byte after a rollback or a
// kill, and gone after the commit; the whole directory costs one step.
TEST_F(JournalTest, FilesReplacedOrRemovedInAFilledDirectoryComeBack) {
  dir_.Write({{"sql/all.sql", "all v1"}, {"sql/0001_a.sql", "a v1"}});
  for (const std::string ending : {"committed", "rolled back", "killed"}) {
    SCOPED_TRACE(ending);
    const FileTree before = Files();
    const pid_t child = fork();
    if (child == 0) {
      OutputTransaction run{std::string(kLockPath)};
      const bool done = run.MakeDirectory("sql") && run.Write("sql/all.sql", "all v2") &&
                        run.Write("sql/0002_b.sql", "b") && run.RemoveLater("sql/0001_a.sql") &&
                        run.Write("sql/all.sql", "all v3") && run.RemoveLater("sql/0002_b.sql");
      if (!done) _exit(2);
      if (ending == "killed") ::raise(SIGKILL);
      const bool ended = ending == "committed" ? run.Commit(Lock(2), true).has_value() : run.Rollback().has_value();
      _exit(ended ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (ending == "killed") {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      // The new content in place, the old kept beside the directory.
      FileTree left = Without(before, {"sql/0001_a.sql"});
      left["sql/all.sql"] = "all v3";
      left[".sql.plivex-old-N/all.sql"] = "all v1";
      left[".sql.plivex-old-N/0001_a.sql"] = "a v1";
      left[std::string(kJournalPath)] = "";
      EXPECT_EQ(Seen(), left);
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_FALSE(Exists(kJournalPath));  // ended by the run itself
      if (ending == "rolled back") {
        EXPECT_EQ(Files(), before);
      }
    }
    ASSERT_TRUE(RecoverOutputs(kLockPath, kScope).has_value());
    if (ending == "committed") {
      EXPECT_EQ(plivex::testing::ReadFile("sql/all.sql"), "all v3");
      EXPECT_FALSE(Exists("sql/0001_a.sql"));
      EXPECT_FALSE(Exists("sql/0002_b.sql"));
    } else {
      EXPECT_EQ(Files(), before);
    }
    const std::vector<DirEntry> top = ReadDir(".").value();
    for (const DirEntry& entry : top) {
      EXPECT_EQ(entry.name.find(".plivex-"), std::string::npos) << entry.name;
    }
    dir_.Write({{"sql/all.sql", "all v1"}, {"sql/0001_a.sql", "a v1"}});
    ASSERT_TRUE(Write(std::string(kLockPath), Lock(1)).has_value());
  }
}

// A journal naming what the run does not write, or backups that are not
// the run's siblings, is refused before anything is changed.
TEST_F(JournalTest, RecoveryRefusesStepsOutsideItsScope) {
  plivex::testing::TempDir outside;
  outside.Write({{"victim.txt", "mine"}});
  dir_.Write({{".git/config", "[core]"},
              {"..git.plivex-old-1/config", "[core]\n\tfsmonitor = planted"},
              {"database/notes.txt", "mine"},
              {"database/migrations/README.md", "mine"}});
  struct Case {
    std::string step;
    std::string why;
  };
  const Case cases[] = {
      {R"({"op": "created", "path": "{out}/victim.txt"})",
       "step 1 (created \"{out}/victim.txt\"): it is not an output of this configuration"},
      {R"({"op": "created", "path": ".git"})", "step 1 (created \".git\"): it is not an output of this configuration"},
      {R"({"op": "moved", "path": ".git", "backup": "..git.plivex-old-1"})",
       "step 1 (moved \".git\"): it is not an output of this configuration"},
      {R"({"op": "filled", "path": ".", "before": []})",
       "step 1 (filled \".\"): a run never records it as \"filled\""},
      {R"({"op": "replaced", "path": "database/plivex/schemas.json", "backup": "{out}/victim.txt"})",
       "step 1 (replaced \"database/plivex/schemas.json\"): {out}/victim.txt is not a name the run gives beside it"},
      {R"({"op": "staged", "path": "database/extra", "staging": "database/.extra.plivex-new-1", "fresh": true})",
       "step 1 (staged \"database/extra\"): a run never records it as \"staged\""},
      {R"({"op": "filled", "path": "sql", "before": ["../x"]})",
       "step 1 (filled \"sql\"): its list of names is not one of names"},
      {R"({"op": "erased", "path": "sql"})", "step 1 (erased \"sql\"): \"erased\" is no step a run records"},
      {R"({"op": "created", "path": "."})", "step 1 (created \".\"): RemoveAll .: invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const auto expand = [&](std::string text) {
      for (std::size_t at; (at = text.find("{out}")) != std::string::npos;) text.replace(at, 5, outside.path());
      return text;
    };
    dir_.Write({{std::string(kJournalPath), expand(R"({"lockAfter": "", "steps": [)" + c.step + "]}")}});
    const FileTree before = Files();
    Status recovered = RecoverOutputs(kLockPath, kScope);
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(recovered.error().message(),
              "recovering an interrupted run: .plivex/generate-journal.json " + expand(c.why) +
                  "; nothing was changed. Check the outputs that the journal names, then remove it and run again");
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(outside.Read("victim.txt"), "mine");
  }
}

// The backups of a filled directory and a staging are directories the run
// made beside the output: one that is a link (to a folder outside the
// project), that is no directory, or that holds names the step does not
// record stops the recovery before anything changes, and the outside
// folder keeps every file.
TEST_F(JournalTest, RecoveryRefusesBackupsAndStagingsThatAreNotTheRuns) {
  plivex::testing::TempDir outside;
  outside.Write({{"id_ed25519", "private key"}, {"notes/todo.txt", "mine"}});
  const std::string filled = R"({"op": "filled", "path": "database/migrations",
      "before": ["2000_create_users_table.php"], "backups": "database/.migrations.plivex-old-1"})";
  const std::string staged = R"({"op": "staged", "path": "database/migrations",
      "staging": "database/.migrations.plivex-new-1", "fresh": false})";
  struct Case {
    std::string name;
    std::string step;
    std::function<void()> plant;
    std::string why;
  };
  const auto link_out = [&](const std::string& at) {
    return [&outside, at] { ASSERT_EQ(symlink(outside.path().c_str(), at.c_str()), 0); };
  };
  const Case cases[] = {
      {"backups linked out", filled, link_out("database/.migrations.plivex-old-1"),
       "database/.migrations.plivex-old-1 is not a directory the run made"},
      {"backups a file", filled, [&] { dir_.Write({{"database/.migrations.plivex-old-1", "x"}}); },
       "database/.migrations.plivex-old-1 is not a directory the run made"},
      {"backups with a name the step does not record", filled,
       [&] { dir_.Write({{"database/.migrations.plivex-old-1/evil.php", "<?php"}}); },
       "database/.migrations.plivex-old-1 holds evil.php, which the step does not record"},
      {"staging linked out", staged, link_out("database/.migrations.plivex-new-1"),
       "database/.migrations.plivex-new-1 is not a directory the run made"},
      {"staging holding what the run does not write", staged,
       [&] { dir_.Write({{"database/.migrations.plivex-new-1/README.md", "mine"}}); },
       "database/.migrations.plivex-new-1/README.md is not a file or directory the run writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    dir_.Write({{std::string(kJournalPath), R"({"lockAfter": "", "steps": [)" + c.step + "]}"}});
    const FileTree before = Files();
    const FileTree outside_before = plivex::testing::Checksums(outside.path());
    Status recovered = RecoverOutputs(kLockPath, kScope);
    ASSERT_FALSE(recovered.has_value());
    const std::string op = c.step.find("staged") != std::string::npos ? "staged" : "filled";
    EXPECT_EQ(recovered.error().message(),
              "recovering an interrupted run: .plivex/generate-journal.json step 1 (" + op +
                  " \"database/migrations\"): " + c.why +
                  "; nothing was changed. Check the outputs that the journal names, then remove it and run again");
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(plivex::testing::Checksums(outside.path()), outside_before);
    ASSERT_TRUE(RemoveAll("database/.migrations.plivex-old-1").has_value());
    ASSERT_TRUE(RemoveAll("database/.migrations.plivex-new-1").has_value());
  }
}

// Of a directory the run filled, recovery takes away only the new files
// the run writes there: whatever else came into it is the user's.
TEST_F(JournalTest, RecoveryOfAFilledDirectoryRemovesOnlyTheRunsNewFiles) {
  dir_.Write({{"database/migrations/2001_create_posts_table.php", "posts"},
              {"database/migrations/README.md", "mine"},
              {"database/migrations/notes/todo.txt", "mine too"}});
  const FileTree want = Without(Files(), {"database/migrations/2001_create_posts_table.php"});
  dir_.Write({{std::string(kJournalPath),
               R"({"lockAfter": "", "steps": [{"op": "filled", "path": "database/migrations",
                   "before": ["2000_create_users_table.php"], "backups": "database/.migrations.plivex-old-1"}]})"}});
  Status recovered = RecoverOutputs(kLockPath, kScope);
  ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
  EXPECT_EQ(Files(), want);
}

// A folder outside the project: a file there is the run's only when the
// record lists it or it carries the run's header (a killed run's new file);
// recovery leaves the user's and refuses to remove a tree holding one.
TEST_F(JournalTest, RecoveryOutsideTheProjectRemovesOnlyTheProgramsFiles) {
  RecoveryScope scope = kScope;
  scope.directories.push_back({.path = "sibling",
                               .endings = {".php"},
                               .replaced = true,
                               .outside = true,
                               .recorded = {"2000_recorded.php"},
                               .generated = [](std::string_view head) { return head.starts_with("// generated"); }});
  dir_.Write({{"sibling/2000_mine.php", "<?php // mine"},
              {"sibling/2000_recorded.php", "<?php"},
              {"sibling/2000_new.php", "// generated by the killed run"}});
  const FileTree before = Files();

  dir_.Write({{std::string(kJournalPath), R"({"lockAfter": "", "steps": [{"op": "created", "path": "sibling"}]})"}});
  Settled settled;
  Status refused = RecoverOutputs(kLockPath, scope, &settled);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "recovering an interrupted run: .plivex/generate-journal.json step 1 (created \"sibling\"): "
            "sibling/2000_mine.php is not a file or directory the run writes; nothing was changed. Check the outputs "
            "that the journal names, then remove it and run again");
  EXPECT_FALSE(settled.journal);
  EXPECT_EQ(Without(Files(), {std::string(kJournalPath)}), before);

  dir_.Write({{std::string(kJournalPath), R"({"lockAfter": "", "steps": [{"op": "filled", "path": "sibling",
                   "before": [], "backups": ".sibling.plivex-old-1"}]})"}});
  Status recovered = RecoverOutputs(kLockPath, scope, &settled);
  ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
  EXPECT_TRUE(settled.journal);
  EXPECT_FALSE(settled.committed);
  EXPECT_EQ(Files(), Without(before, {"sibling/2000_recorded.php", "sibling/2000_new.php"}));
}

// Recovery settles what the killed run started, wherever it was cut (a
// first run that made the folders, a reset that set migrations aside from
// a folder it shares with the user, a stale or edited journal): it removes
// only files carrying the run's header, never one the record of the last
// committed run lists, and keeps whatever the user wrote since with the
// folders holding it.
TEST_F(JournalTest, RecoveryRemovesOnlyWhatTheKilledRunWrote) {
  const std::string header = "// generated\n";
  RecoveryScope scope = kScope;
  scope.directories.front().generated = [](std::string_view head) { return head.starts_with("// generated"); };
  scope.files.push_back(OutputRecordPath(kLockPath));
  const std::string record = R"({"outputs": [{"kind": "laravel", "connection": "default",
      "path": "database/migrations", "files": ["2000_create_users_table.php"]}]})";
  const std::string record_after = R"({"outputs": [{"kind": "laravel", "connection": "default",
      "path": "database/migrations", "files": ["2000_create_users_table.php", "2002_killed.php"]}]})";
  struct Case {
    std::string name;
    FileTree start;   // besides the fixture's files; the journal's steps are "{steps}"
    std::string steps;
    FileTree want;    // what changes from the start: "" removes the file
  };
  const Case cases[] = {
      {"first run: created the folders, the user wrote a migration since",
       {{"database/migrations/2002_killed.php", header}, {"database/migrations/2003_mine.php", "<?php // mine"},
        {"database/seeders/Seeder.php", "<?php // mine"}},
       R"({"op": "created", "path": "database"})",
       {{"database/migrations/2000_create_users_table.php", ""}, {"database/migrations/2002_killed.php", ""},
        {"database/plivex/schemas.json", ""}}},
      {"first run: created the migrations folder",
       {{"database/migrations/2002_killed.php", header}, {"database/migrations/README.md", "mine"}},
       R"({"op": "created", "path": "database/migrations"})",
       {{"database/migrations/2000_create_users_table.php", ""}, {"database/migrations/2002_killed.php", ""}}},
      {"reset: a migration set aside from a shared folder",
       {{".plivex/outputs.json", record}, {"database/migrations/README.md", "mine"},
        {"database/migrations/.2000_create_users_table.php.plivex-old-1", header + "users v0"}},
       R"({"op": "moved", "path": "database/migrations/2000_create_users_table.php",
           "backup": "database/migrations/.2000_create_users_table.php.plivex-old-1"})",
       {{"database/migrations/2000_create_users_table.php", header + "users v0"},
        {"database/migrations/.2000_create_users_table.php.plivex-old-1", ""}}},
      {"reset: the migrations set aside whole, the user wrote one since",
       {{"database/.migrations.plivex-old-1/2000_create_users_table.php", header + "users v0"},
        {"database/migrations/2003_mine.php", "<?php // mine"}},
       R"({"op": "moved", "path": "database/migrations", "backup": "database/.migrations.plivex-old-1"})",
       {{"database/migrations/2000_create_users_table.php", header + "users v0"},
        {"database/.migrations.plivex-old-1/2000_create_users_table.php", ""}}},
      {"a stale filled step whose list is empty",
       {{".plivex/outputs.json", record}, {"database/migrations/2002_killed.php", header}, {"database/migrations/2003_mine.php", "<?php // mine"}},
       R"({"op": "filled", "path": "database/migrations", "before": [], "backups": "database/.migrations.plivex-old-1"})",
       {{"database/migrations/2002_killed.php", ""}}},
      {"the record replaced by the killed run",
       {{".plivex/outputs.json", record_after}, {".plivex/.outputs.json.plivex-old-1", record},
        {"database/migrations/2002_killed.php", header}},
       R"({"op": "replaced", "path": ".plivex/outputs.json", "backup": ".plivex/.outputs.json.plivex-old-1"},
          {"op": "filled", "path": "database/migrations", "before": ["2000_create_users_table.php"],
           "backups": "database/.migrations.plivex-old-1"})",
       {{"database/migrations/2002_killed.php", ""}, {".plivex/outputs.json", record},
        {".plivex/.outputs.json.plivex-old-1", ""}}},
      // A stale or shipped journal's copy of the record that lists nothing:
      // what the record in place lists of the outputs it does not know stays.
      {"a record's copy that lists nothing",
       {{".plivex/outputs.json", record}, {".plivex/.outputs.json.plivex-old-1", "{}"},
        {"database/migrations/2002_killed.php", header}},
       R"({"op": "replaced", "path": ".plivex/outputs.json", "backup": ".plivex/.outputs.json.plivex-old-1"},
          {"op": "filled", "path": "database/migrations", "before": [],
           "backups": "database/.migrations.plivex-old-1"})",
       {{"database/migrations/2002_killed.php", ""}, {".plivex/outputs.json", "{}"},
        {".plivex/.outputs.json.plivex-old-1", ""}}},
      {"a new set put in place, the user wrote a migration since",
       {{"database/migrations/2002_killed.php", header}, {"database/migrations/2003_mine.php", "<?php // mine"}},
       R"({"op": "staged", "path": "database/migrations", "staging": "database/.migrations.plivex-new-1",
           "fresh": true})",
       {{"database/migrations/2000_create_users_table.php", ""}, {"database/migrations/2002_killed.php", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plivex::testing::TempDir project;
    ASSERT_EQ(chdir(project.path().c_str()), 0);
    project.Write({{"database/migrations/2000_create_users_table.php", header + "users v1"},
                   {"database/plivex/schemas.json", "schemas v1"}});
    ASSERT_TRUE(Write(std::string(kLockPath), Lock(1)).has_value());
    project.Write(c.start);
    FileTree want = Files();
    for (const auto& [path, content] : c.want) {
      if (content.empty()) {
        want.erase(path);
      } else {
        want[path] = content;
      }
    }
    project.Write({{std::string(kJournalPath), R"({"lockAfter": "", "steps": [)" + c.steps + "]}"}});
    Settled settled;
    Status recovered = RecoverOutputs(kLockPath, scope, &settled);
    EXPECT_TRUE(recovered.has_value()) << recovered.error().message();
    EXPECT_TRUE(settled.journal);
    EXPECT_EQ(Files(), want);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

// A file the killed run wrote that changed since (the user, or an editor,
// saved it after the kill) is the user's: recovery neither puts the backup
// over it nor removes it. One that still holds what the run wrote is taken
// back as ever.
TEST_F(JournalTest, RecoveryLeavesAFileThatChangedAfterTheKilledRunWroteIt) {
  RecoveryScope scope = kScope;
  scope.files.push_back(".vscode/settings.json");
  struct Case {
    std::string name;
    bool existed;  // the run replaced the file, else created it
    bool edited;   // changed after the kill
    std::string want;  // "" for no file
  };
  const std::vector<Case> cases = {
      {"replaced, then edited", true, true, "{\"mine\": 2}\n"},
      {"replaced, left as written", true, false, "{\"mine\": 1}\n"},
      {"created, then edited", false, true, "{\"mine\": 2}\n"},
      {"created, left as written", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plivex::testing::TempDir project;
    ASSERT_EQ(chdir(project.path().c_str()), 0);
    ASSERT_TRUE(Write(std::string(kLockPath), Lock(1)).has_value());
    // The folder holds the user's other settings.
    project.Write({{".vscode/extensions.json", "{}\n"}});
    if (c.existed) project.Write({{".vscode/settings.json", "{\"mine\": 1}\n"}});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      OutputTransaction run{std::string(kLockPath)};
      if (!run.Write(".vscode/settings.json", "{\"mine\": 1, \"merged\": true}\n")) _exit(2);
      _exit(0);  // no destructor: as if killed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (c.edited) project.Write({{".vscode/settings.json", "{\"mine\": 2}\n"}});

    Status recovered = RecoverOutputs(kLockPath, scope);
    ASSERT_TRUE(recovered.has_value()) << recovered.error().message();
    FileTree want = {{std::string(kLockPath), Encode(Lock(1)).value()}, {".vscode/extensions.json", "{}\n"}};
    if (!c.want.empty()) want[".vscode/settings.json"] = c.want;
    EXPECT_EQ(Files(), want);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

// A journal whose copy of the record is empty or damaged (or planted so):
// the create migrations the committed lock dates stay, the killed run's own
// go, and the copy never comes over the record.
TEST_F(JournalTest, RecoveryKeepsWhatTheCommittedLockNamesWhateverTheRecordsCopySays) {
  const std::string header = "// generated\n";
  RecoveryScope scope = kScope;
  scope.directories.front().generated = [](std::string_view head) { return head.starts_with("// generated"); };
  scope.files.push_back(OutputRecordPath(kLockPath));
  const std::string record = R"({"outputs": [{"kind": "laravel", "connection": "default",
      "path": "database/migrations", "files": ["2024_01_01_000000_create_users_table.php"]}]})";
  const std::string users = "database/migrations/2024_01_01_000000_create_users_table.php";
  const std::string killed = "database/migrations/2024_01_01_000001_create_posts_table.php";
  struct Case {
    std::string name;
    std::string copy;      // the record's copy the journal names
    std::string in_place;  // the record in place; "" for none
  };
  const std::vector<Case> cases = {
      {"an empty copy, the record in place", "", record},
      {"an empty copy, no record in place", "", ""},
      {"a damaged copy, no record in place", "{\"outputs\": [", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plivex::testing::TempDir project;
    ASSERT_EQ(chdir(project.path().c_str()), 0);
    LockFile lock = Lock(1);
    lock.migration_timestamps = {{"users", "2024_01_01_000000"}};
    ASSERT_TRUE(Write(std::string(kLockPath), lock).has_value());
    project.Write({{users, header + "users"}, {killed, header + "posts"},
                   {".plivex/.outputs.json.plivex-old-1", c.copy}});
    if (!c.in_place.empty()) project.Write({{".plivex/outputs.json", c.in_place}});
    FileTree want = Files();
    want.erase(killed);
    want.erase(".plivex/.outputs.json.plivex-old-1");
    project.Write({{std::string(kJournalPath),
                    R"({"lockAfter": "", "steps": [
          {"op": "replaced", "path": ".plivex/outputs.json", "backup": ".plivex/.outputs.json.plivex-old-1"},
          {"op": "filled", "path": "database/migrations", "before": [],
           "backups": "database/.migrations.plivex-old-1"}]})"}});
    Status recovered = RecoverOutputs(kLockPath, scope);
    EXPECT_TRUE(recovered.has_value()) << recovered.error().message();
    EXPECT_EQ(Files(), want);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
}

// A journal larger than any run writes is refused unread, and one with
// bytes after its document (NUL bytes, then a second document) unsettled:
// the project stays as it is, the step it records not undone.
TEST_F(JournalTest, AJournalNoRunWritesIsRefusedBeforeAnythingChanges) {
  dir_.Write({{"database/extra/note.txt", "note"}});
  const std::string step = R"({"lockAfter": "", "steps": [{"op": "created", "path": "database/extra"}]})";
  struct Case {
    std::string name;
    std::string text;
    std::int64_t size = -1;  // made so, sparse, when not -1
    std::string want;
  };
  const Case cases[] = {
      {"larger than the limit", step, static_cast<std::int64_t>(kJournalLimit) + 1,
       fmt::format("recovering an interrupted run: read {}: larger than {} bytes", kJournalPath, kJournalLimit)},
      {"NUL bytes after the document", step + std::string(3, '\0') + "{}", -1,
       fmt::format("recovering an interrupted run: reading {}: parse error at line 1, column {}: syntax error while "
                   "parsing value - unexpected NUL byte; expected end of input",
                   kJournalPath, step.size() + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write({{std::string(kJournalPath), c.text}});
    if (c.size >= 0) {
      ASSERT_EQ(::truncate(std::string(kJournalPath).c_str(), c.size), 0);
    }
    const FileTree before = c.size < 0 ? Files() : Without(Files(), {std::string(kJournalPath)});
    Status recovered = RecoverOutputs(kLockPath, kScope);
    ASSERT_FALSE(recovered.has_value());
    EXPECT_EQ(recovered.error().message(), c.want);
    EXPECT_EQ(c.size < 0 ? Files() : Without(Files(), {std::string(kJournalPath)}), before);
  }
}

}  // namespace
}  // namespace plivex::lock
