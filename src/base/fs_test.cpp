/*
 * Checks the file-system functions against the real file system, by planting files, links, pipes
 * and folders and comparing results and whole error messages. The fixture gives each of its tests
 * a new temporary folder as working directory, so relative paths in the cases double as the paths
 * expected in messages. Several tests are tables run through one loop, where SCOPED_TRACE names
 * the failing row. The working directory, the umask and, in one test, HOME belong to the whole
 * process, so whatever changes them must put them back, and these tests cannot share a process
 * with others running at the same time. The helpers are built on functions under test such as
 * MkdirAll, WriteFile, ReadDir and RemoveAll, so a break in one of those shows in many tests at
 * once.
 */
#include "base/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "testing/testing.h"

namespace plivex {
namespace {

TEST(PathError, ReadsOpPathAndLowerCaseReason) {
  struct Case {
    int errnum;
    std::string_view want;
    ErrorKind kind;
  };
  // The reasons are the system's own wording with the first letter lowered, so a C library that
  // words an error differently fails here. Only ENOENT and EEXIST have a kind of their own; the
  // other four rows pin the fallback to kOther.
  const Case cases[] = {
      {ENOENT, "open a/b.yaml: no such file or directory", ErrorKind::kNotFound},
      {EACCES, "open a/b.yaml: permission denied", ErrorKind::kOther},
      {EEXIST, "open a/b.yaml: file exists", ErrorKind::kExists},
      {EISDIR, "open a/b.yaml: is a directory", ErrorKind::kOther},
      {ENOTDIR, "open a/b.yaml: not a directory", ErrorKind::kOther},
      {ENOTEMPTY, "open a/b.yaml: directory not empty", ErrorKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    const Error error = PathError("open", "a/b.yaml", c.errnum);
    EXPECT_EQ(error.message(), c.want);
    EXPECT_EQ(error.kind(), c.kind);
  }
}

// A read against the content it should give, or against "error: " and the
// message and kind of the error it should fail with.
void ExpectRead(const Result<std::string>& got, std::string_view want, ErrorKind kind) {
  // The prefix decides which way the result is judged, so content that itself begins with "error:
  // " cannot be expected through this helper. The kind matters only for an error. A failing ASSERT
  // returns from this helper alone, so a caller's loop still goes on to its next row.
  if (!want.starts_with("error: ")) {
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // Compared inside EXPECT_TRUE so that a mismatch prints the size read and not hundreds of
    // thousands of bytes.
    EXPECT_TRUE(*got == want) << got->size();
    return;
  }
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ("error: " + got.error().message(), want);
  EXPECT_TRUE(got.error().Is(kind));
}

// Each test runs in a fresh temporary directory as the working directory,
// so paths in expected messages stay short, and with the usual umask.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    // Saved before the chdir below, as an absolute path, so TearDown finds its way back even when
    // a test changed folder itself.
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    old_cwd_ = buffer;
    // umask returns the previous mask while it sets the new one. The mode checks rest on 022: 0644
    // stays 0644 and 0755 stays 0755, while a stricter mask such as 077 would turn a created 0644
    // file into 0600.
    old_umask_ = umask(022);
    Result<std::string> dir = MakeTempDir(::testing::TempDir(), "fs-test-*");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    dir_ = *dir;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Must come before RemoveAll, which refuses a path that contains the working directory.
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    umask(old_umask_);
    Status removed = RemoveAll(dir_);
    EXPECT_TRUE(removed.has_value()) << removed.error().message();
  }

  // Makes the parent folders first, so Write("tree/a/b/c.txt") needs no preparation. WriteFile
  // itself makes none. A failed ASSERT leaves only this helper, and the test then runs on without
  // the file.
  static void Write(const std::string& path, std::string_view content = "") {
    ASSERT_TRUE(MkdirAll(Dir(path)).has_value());
    Status written = WriteFile(path, content);
    ASSERT_TRUE(written.has_value()) << written.error().message();
  }

  // A failure comes back as a single "error: ..." element, so callers compare one vector whether
  // or not the folder can be read. The names stay in the order ReadDir gave them; sorting them
  // here would hide a wrong order.
  static std::vector<std::string> Names(std::string_view dir) {
    std::vector<std::string> names;
    Result<std::vector<DirEntry>> entries = ReadDir(dir);
    if (!entries) return {"error: " + entries.error().message()};
    for (const DirEntry& entry : *entries) names.push_back(entry.name);
    return names;
  }

  // Goes through Stat, so a link yields the mode of its target. The path must exist, since the
  // value is taken unchecked.
  static mode_t ModeOf(const std::string& path) { return Stat(path).value().mode; }

  // Small files and what a reader of regular files must refuse: a link
  // to a device, one to nothing, a FIFO nobody ever writes, a directory.
  static void PlantFilesAndOddities() {
    Write("small.txt", "hello");
    Write("empty.txt", "");
    // symlink takes the target text first and the new link's name second. A relative target is
    // resolved from the folder the link lies in, not from the working directory, which is why
    // links planted deeper in a tree start with "..".
    ASSERT_EQ(symlink("small.txt", "link.txt"), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.yaml"), 0);
    // The tables also use missing.txt as their plain missing file, so nothing may create it: that
    // would change both rows.
    ASSERT_EQ(symlink("missing.txt", "dangling.txt"), 0);
    ASSERT_EQ(mkfifo("pipe.yaml", 0600), 0);
    ASSERT_TRUE(MkdirAll("dir.yaml").has_value());
  }

  // What SetUp found and TearDown puts back, so that one test's settings do not reach the next.
  std::string old_cwd_;
  mode_t old_umask_ = 0;
  // The path as MakeTempDir returned it. Tests also build absolute paths from it and pass it to
  // RunUnprivileged.
  std::string dir_;
};

TEST_F(FsTest, ReadFileReportsMissingFilesAndDirectories) {
  Write("a.txt", "hello\n");
  EXPECT_EQ(ReadFile("a.txt").value(), "hello\n");

  Result<std::string> missing = ReadFile("schemas/a.yaml");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "open schemas/a.yaml: no such file or directory");
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound));

  // The operation in the message tells which step failed: a missing file already fails to open,
  // while a directory can be opened for reading and fails only at the read.
  ASSERT_TRUE(MkdirAll("dir").has_value());
  Result<std::string> dir = ReadFile("dir");
  ASSERT_FALSE(dir.has_value());
  EXPECT_EQ(dir.error().message(), "read dir: is a directory");
}

// Sizes around the first read's buffer and past it, where the rest is read
// into a string sized from the file; a pipe reports no size at all.
TEST_F(FsTest, ReadFileReadsEveryByteWhateverTheSize) {
  // The i / 251 term shifts the letters every 251 bytes, so the text does not simply repeat every
  // 26. Byte 1 is 'h' (7 % 26), and byte 251 is 'q' (1758 % 26 = 16) where i * 7 alone would give
  // 'p'. A 65536-byte block read twice or dropped moves each following letter by 9 or 10 places,
  // so it cannot pass for the right content.
  const auto pattern = [](std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
  };
  for (const std::size_t size : {0, 1, 65535, 65536, 65537, 300001}) {
    SCOPED_TRACE(size);
    const std::string want = pattern(size);
    Write("f.txt", want);
    Result<std::string> got = ReadFile("f.txt");
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(got->size(), want.size());
    EXPECT_TRUE(*got == want);
  }

  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  const std::string want = pattern(300001);
  // Opening a FIFO waits until its other end is opened too, and 300001 bytes are more than a pipe
  // holds by default on Linux, so writer and reader have to run at the same time. One thread doing
  // both would hang.
  std::thread writer([&] { ASSERT_TRUE(WriteFile("pipe", want).has_value()); });
  Result<std::string> got = ReadFile("pipe");
  // Joined before the assertions: an ASSERT that returned with the thread still joinable would end
  // the process through std::terminate.
  writer.join();
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(got->size(), want.size());
  EXPECT_TRUE(*got == want);
}

// A regular file is mapped; the bytes and the errors are ReadRegularFile's.
TEST_F(FsTest, FileBytesHoldsWhatReadRegularFileReads) {
  Write("empty.txt", "");
  Write("small.txt", "hello\n");
  Write("large.txt", std::string(200000, 'x') + "end");
  ASSERT_TRUE(MkdirAll("dir").has_value());
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // The limit of 6 is exactly the size of small.txt, which therefore passes at the boundary, while
  // large.txt with its 200003 bytes is refused there and accepted at 1 MiB. empty.txt is a case of
  // its own because mmap refuses a length of zero.
  for (const std::string_view path : {"empty.txt", "small.txt", "large.txt", "missing.txt", "dir", "pipe"}) {
    for (const std::size_t limit : {std::size_t{6}, std::size_t{1} << 20}) {
      SCOPED_TRACE(fmt::format("{} {}", path, limit));
      Result<std::string> want = ReadRegularFile(path, limit);
      Result<FileBytes> got = FileBytes::Read(path, limit);
      // Has to be an ASSERT, since the branches below take a value or an error from both results
      // on the strength of their agreeing.
      ASSERT_EQ(got.has_value(), want.has_value());
      if (want) {
        EXPECT_TRUE(got->view() == *want);
      } else {
        EXPECT_EQ(got.error().message(), want.error().message());
        EXPECT_EQ(got.error().kind(), want.error().kind());
      }
    }
  }
}

// What a planted project can hold at a name the program reads: nothing of
// it may block the reader or grow without bound.
TEST_F(FsTest, ReadRegularFileReadsOnlyRegularFilesWithinTheLimit) {
  PlantFilesAndOddities();
  Write("big.txt", std::string(300001, 'b'));
  struct Case {
    std::string_view path;
    std::size_t limit;
    OverLimit over;
    std::string want;  // the content, or the error's message
    // The default suits the refusals; the two not-found rows name their own. Rows that expect
    // content ignore it.
    ErrorKind kind = ErrorKind::kInvalid;
  };
  // The limit is inclusive: the 5 bytes of small.txt pass a limit of 5, and with 4 they are either
  // refused or cut to "hell". zero.yaml is refused under kFirstPart as well, so the kind of file
  // is judged before the limit has a say. A dangling link fails like a missing file, and the
  // message names the link, not its target.
  const Case cases[] = {
      {"small.txt", 5, OverLimit::kRefuse, "hello"},
      {"small.txt", 4, OverLimit::kRefuse, "error: read small.txt: larger than 4 bytes"},
      {"small.txt", 4, OverLimit::kFirstPart, "hell"},
      {"empty.txt", 0, OverLimit::kRefuse, ""},
      {"big.txt", 300001, OverLimit::kRefuse, std::string(300001, 'b')},
      {"big.txt", 70000, OverLimit::kFirstPart, std::string(70000, 'b')},
      {"link.txt", 5, OverLimit::kRefuse, "hello"},
      {"zero.yaml", 1 << 20, OverLimit::kRefuse, "error: read zero.yaml: not a regular file"},
      {"zero.yaml", 1 << 20, OverLimit::kFirstPart, "error: read zero.yaml: not a regular file"},
      {"pipe.yaml", 1 << 20, OverLimit::kRefuse, "error: read pipe.yaml: not a regular file"},
      {"dir.yaml", 1 << 20, OverLimit::kRefuse, "error: read dir.yaml: is a directory"},
      {"missing.txt", 5, OverLimit::kRefuse, "error: open missing.txt: no such file or directory",
       ErrorKind::kNotFound},
      {"dangling.txt", 5, OverLimit::kRefuse, "error: open dangling.txt: no such file or directory",
       ErrorKind::kNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.path, c.limit));
    ExpectRead(ReadRegularFile(c.path, c.limit, c.over), c.want, c.kind);
  }
}

// The look at a path compares only a regular file standing there itself:
// a link, whatever it leads to, a pipe or a directory is told by its
// status alone, and nothing there is an error. The comparison reads past
// its buffer's size and stops at the first difference once it has the head.
TEST_F(FsTest, LookAndCompareComparesOnlyARegularFileAtThePath) {
  PlantFilesAndOddities();
  // 70004 bytes, of which the last four differ in value from the long run before them, so a
  // comparison that stops early cannot tell "tail" from "tale".
  const std::string big = std::string(70000, 'a') + "tail";
  Write("big.txt", big);
  struct Case {
    std::string_view path;
    std::string expected;
    std::size_t head_size;
    std::string want;  // the kind found, then "same"/"differs" and the head, or the error's message
  };
  // The "tale" row has the right size and differs first at byte 70002, so only reading to the end
  // finds it. One byte more or less is settled by size alone. "help!" is as long as "hello" and
  // differs at its fourth byte, past the head of 2 that is still returned. A head_size beyond the
  // end gives the whole file, and an empty head leaves the trailing space in "file differs ".
  const Case cases[] = {
      {"big.txt", big, 3, "file same aaa"},
      {"big.txt", std::string(70000, 'a') + "tale", 3, "file differs aaa"},
      {"big.txt", big + "!", 3, "file differs aaa"},
      {"big.txt", big.substr(0, big.size() - 1), 3, "file differs aaa"},
      {"small.txt", "hello", 256, "file same hello"},
      {"small.txt", "hello!", 3, "file differs hel"},
      {"small.txt", "help!", 2, "file differs he"},
      {"small.txt", "hi", 256, "file differs hello"},
      {"small.txt", "", 0, "file differs "},
      {"empty.txt", "", 256, "file same "},
      {"link.txt", "hello", 3, "link"},
      {"zero.yaml", "", 3, "link"},
      {"dangling.txt", "", 3, "link"},
      {"pipe.yaml", "", 3, "other"},
      {"dir.yaml", "", 3, "directory"},
      {"missing.txt", "", 3, "error: lstat missing.txt: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.path, c.head_size));
    const LookedFile looked = LookAndCompare(c.path, c.expected, c.head_size);
    std::string got;
    if (!looked.info) {
      got = "error: " + looked.info.error().message();
    } else {
      const FileInfo& info = *looked.info;
      got = info.is_symlink ? "link" : info.is_dir ? "directory" : info.is_regular ? "file" : "other";
    }
    // `compared` is empty for what is not a regular file, so a bare "link", "other" or "directory"
    // also proves that no comparison was made. A Result that is present may still hold an error,
    // hence the second check.
    if (const auto& compared = looked.compared) {
      got += *compared ? fmt::format(" {} {}", (*compared)->same ? "same" : "differs", (*compared)->head)
                       : " error: " + compared->error().message();
    }
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(FsTest, ReadFileInsideRefusesWhatLeadsOutOfTheRoot) {
  Write("project/a.txt", "inside");
  Write("outside/secret.txt", "secret");
  ASSERT_EQ(symlink("a.txt", "project/in.txt"), 0);
  ASSERT_EQ(symlink("../outside/secret.txt", "project/out.txt"), 0);
  ASSERT_EQ(symlink("/dev/zero", "project/zero.txt"), 0);
  ASSERT_EQ(symlink("../outside", "project/group"), 0);
  ASSERT_EQ(symlink("../outside/missing.txt", "project/gone.txt"), 0);
  struct Case {
    std::string_view path, want;
    ErrorKind kind = ErrorKind::kInvalid;
  };
  // in.txt is a link too, but it stays inside and is read. In group/secret.txt the file is an
  // ordinary one and it is the folder that is a link. gone.txt leads to a file that does not exist
  // outside, and is still refused as kInvalid: the answer is the same as for an outside file that
  // does exist.
  const Case cases[] = {
      {"project/a.txt", "inside"},
      {"project/in.txt", "inside"},
      {"project/out.txt", "error: read project/out.txt: it leads outside project"},
      {"project/zero.txt", "error: read project/zero.txt: it leads outside project"},
      {"project/group/secret.txt", "error: read project/group/secret.txt: it leads outside project"},
      {"project/gone.txt", "error: read project/gone.txt: it leads outside project"},
      {"project/none.txt", "error: open project/none.txt: no such file or directory", ErrorKind::kNotFound},
  };
  // Alone, and all through one reader that resolves each folder once.
  FilesInside shared("project");
  // Both readers must pass the same table. The second captures `shared` by reference, so folders
  // resolved for one row are reused by later rows, including after refusals.
  const std::function<Result<std::string>(std::string_view)> readers[] = {
      [](std::string_view path) { return ReadFileInside("project", path, 1 << 20); },
      [&](std::string_view path) { return shared.Read(path, 1 << 20); },
  };
  for (const auto& read : readers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      ExpectRead(read(c.path), c.want, c.kind);
    }
  }
}

// Many files of a few folders: each folder is resolved once, not each file's
// whole path, and a file that is a link is still resolved and refused.
TEST_F(FsTest, FilesInsideResolvesEachFolderOnce) {
  Write("outside/secret.txt", "secret");
  const std::vector<std::string> files = {"project/a.txt", "project/b.txt", "project/g/c.txt", "project/g/d.txt",
                                          "project/g/e.txt"};
  // Each file holds its own path, so a thread that was handed another file's content is found out.
  for (const std::string& file : files) Write(file, file);
  ASSERT_EQ(symlink("../../outside/secret.txt", "project/g/out.txt"), 0);
  std::vector<std::string> resolved;
  std::mutex mutex;
  // Stands in for RealPath and notes each path it is asked for. It takes a lock of its own because
  // the resolver may be called from several of the threads below.
  FilesInside inside("project", [&](std::string_view path) {
    std::lock_guard lock(mutex);
    resolved.emplace_back(path);
    return RealPath(path);
  });
  std::vector<std::thread> threads;
  for (const std::string& file : files) {
    threads.emplace_back([&inside, file] {
      Result<std::string> got = inside.Read(file, 1 << 10);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(*got, file);
    });
  }
  // The list is read without the lock from here on, which is sound only once the threads have
  // ended.
  for (std::thread& thread : threads) thread.join();
  // The threads reach the folders in no fixed order. After sorting, five files must have cost
  // exactly two resolutions; "project" serves both as the root and as the folder of a.txt and
  // b.txt, and a second lookup would appear as an extra element.
  std::ranges::sort(resolved);
  EXPECT_EQ(resolved, (std::vector<std::string>{"project", "project/g"}));

  Result<std::string> out = inside.Read("project/g/out.txt", 1 << 10);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "read project/g/out.txt: it leads outside project");
  // New paths are appended behind the sorted ones, so the last element is the newest: the link was
  // resolved by its own full path and not just through its folder.
  EXPECT_EQ(resolved.back(), "project/g/out.txt");
}

TEST_F(FsTest, WriteFileCreatesWithModeAndTruncates) {
  ASSERT_TRUE(WriteFile("a.txt", "a longer first content").has_value());
  // The second text is shorter on purpose: without truncation the file would read "shortger first
  // content".
  ASSERT_TRUE(WriteFile("a.txt", "short").has_value());
  EXPECT_EQ(ReadFile("a.txt").value(), "short");
  EXPECT_EQ(ModeOf("a.txt"), 0644u);

  Status failed = WriteFile("missing/a.txt", "x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "open missing/a.txt: no such file or directory");
}

TEST_F(FsTest, CreateExclusiveNeverOverwrites) {
  ASSERT_TRUE(CreateExclusive("new.txt", "first").has_value());
  Status again = CreateExclusive("new.txt", "second");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "open new.txt: file exists");
  EXPECT_TRUE(again.error().Is(ErrorKind::kExists));
  // Also shows that the clean-up after a failed write does not extend to a file that was there
  // before the call.
  EXPECT_EQ(ReadFile("new.txt").value(), "first");
}

TEST_F(FsTest, MkdirAllMakesParentsAndAcceptsExistingDirectories) {
  ASSERT_TRUE(MkdirAll("a/b/c/").has_value());
  EXPECT_TRUE(Stat("a/b/c").value().is_dir);
  EXPECT_EQ(ModeOf("a"), 0755u);
  EXPECT_EQ(ModeOf("a/b/c"), 0755u);
  EXPECT_TRUE(MkdirAll("a/b").has_value());
  EXPECT_TRUE(MkdirAll(dir_ + "/a/b/d").has_value());

  Write("file");
  Status over_file = MkdirAll("file/sub");
  ASSERT_FALSE(over_file.has_value());
  // The message names the element that stands in the way, not the whole path asked for.
  EXPECT_EQ(over_file.error().message(), "mkdir file: not a directory");
}

TEST_F(FsTest, StatFollowsLinksAndLstatDoesNot) {
  Write("target.txt", "12345");
  ASSERT_EQ(symlink("target.txt", "link"), 0);
  ASSERT_EQ(symlink("none", "dangling"), 0);

  // The size tells the two calls apart: the target holds 5 bytes, while the link's own size would
  // be 10, the length of the text "target.txt".
  const FileInfo followed = Stat("link").value();
  EXPECT_TRUE(followed.is_regular);
  EXPECT_FALSE(followed.is_symlink);
  EXPECT_EQ(followed.size, 5);
  EXPECT_EQ(followed.mode, 0644u);
  EXPECT_GT(followed.mtime.unix_seconds, 0);

  const FileInfo link = Lstat("link").value();
  EXPECT_TRUE(link.is_symlink);
  EXPECT_FALSE(link.is_regular);

  EXPECT_TRUE(Exists("link"));
  EXPECT_FALSE(Exists("dangling"));
  EXPECT_TRUE(Lstat("dangling").has_value());
  Result<FileInfo> missing = Stat("dangling");
  ASSERT_FALSE(missing.has_value());
  // Named by the path that was asked for, although it is the target "none" that is missing.
  EXPECT_EQ(missing.error().message(), "stat dangling: no such file or directory");
  EXPECT_EQ(Readlink("dangling").value(), "none");
}

TEST_F(FsTest, RemoveRenameAndChmodReportTheirPaths) {
  Write("d/f.txt");
  struct Case {
    Status status;
    std::string_view want;  // empty: success
  };
  // The calls run while the table is built, from top to bottom, and the order matters: Remove("d")
  // fails while f.txt is in the folder, the rename then moves the file out, and the last row can
  // remove the empty folder. The loop below only inspects stored results.
  const Case cases[] = {
      {Remove("none"), "remove none: no such file or directory"},
      {Remove("d"), "remove d: directory not empty"},
      {Rename("none", "other"), "rename none other: no such file or directory"},
      {Chmod("none", 0600), "chmod none: no such file or directory"},
      {Rename("d/f.txt", "g.txt"), ""},
      {Chmod("g.txt", 0600), ""},
      {Remove("d"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    if (c.want.empty()) {
      EXPECT_TRUE(c.status.has_value()) << c.status.error().message();
    } else {
      ASSERT_FALSE(c.status.has_value());
      EXPECT_EQ(c.status.error().message(), c.want);
    }
  }
  EXPECT_EQ(ModeOf("g.txt"), 0600u);
  EXPECT_FALSE(Exists("d"));
}

TEST_F(FsTest, ReadDirOrdersByBytesAndTellsKinds) {
  // Capitals sort before "_" and that before small letters, and B10 before B2 because '1' is below
  // '2'. The name starting with byte 0xC3 has to come last, which holds only if bytes are compared
  // as unsigned.
  for (const char* name : {"b", "a", "_", "Z", "\xc3\xa9", "B10", "B2"}) Write(name);
  ASSERT_TRUE(MkdirAll("dir").has_value());
  ASSERT_EQ(symlink("dir", "link"), 0);
  EXPECT_EQ(Names("."),
            (std::vector<std::string>{"B10", "B2", "Z", "_", "a", "b", "dir", "link", "\xc3\xa9"}));

  // The indexes follow from the order just checked: 6 is dir, 7 is link and 8 the last file. The
  // link points at a directory but must not be reported as one.
  const std::vector<DirEntry> entries = ReadDir(".").value();
  EXPECT_TRUE(entries[6].is_dir);
  EXPECT_TRUE(entries[7].is_symlink);
  EXPECT_FALSE(entries[7].is_dir);
  EXPECT_TRUE(entries[8].is_regular);

  EXPECT_EQ(Names("none"), std::vector<std::string>{"error: open none: no such file or directory"});
}

// The temporary file names hold random digits; messages are compared with
// the digits taken out.
std::string WithoutDigits(const std::string& text) {
  // Turns ".lock-48213.json.tmp" into ".lock-N.json.tmp". Text in which the "*" was never replaced
  // passes through unchanged.
  return std::regex_replace(text, std::regex(R"(\.lock-[0-9]+\.json\.tmp)"), ".lock-N.json.tmp");
}

// Filled by position, so the order must follow the fields of AtomicWriteOptions: mode,
// temp_pattern, temp_name. The defaults for the rest apply, so this write flushes and replaces.
const AtomicWriteOptions kLockWrite{0644, ".lock-*.json.tmp", "temp lock file"};

TEST_F(FsTest, AtomicWriteFileReplacesAndLeavesNoTemporaryFile) {
  Write("state/lock.json", "old");
  // Gives the old file another mode than the write asks for, so the 0644 below shows that the mode
  // comes from the options and not from the file replaced.
  ASSERT_TRUE(Chmod("state/lock.json", 0600).has_value());
  Status written = AtomicWriteFile("state/lock.json", "{\"version\": 2}", kLockWrite);
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(ReadFile("state/lock.json").value(), "{\"version\": 2}");
  EXPECT_EQ(ModeOf("state/lock.json"), 0644u);
  // ReadDir also lists names that begin with a dot, so a temporary file left behind would appear
  // here.
  EXPECT_EQ(Names("state"), std::vector<std::string>{"lock.json"});

  ASSERT_TRUE(AtomicWriteFile("state/secret", "x", {.mode = 0600}).has_value());
  EXPECT_EQ(ModeOf("state/secret"), 0600u);
}

// A new file only: whatever is at the path by then (a file, a link, even
// a dangling one) stays as it is, and the temporary file goes either way.
TEST_F(FsTest, AtomicWriteFileOfANewFileNeverReplaces) {
  const AtomicWriteOptions create{.mode = 0640, .temp_pattern = ".lock-*.json.tmp", .temp_name = "temp lock file",
                                  .replace = false};
  ASSERT_TRUE(MkdirAll("state").has_value());
  ASSERT_TRUE(AtomicWriteFile("state/new.json", "first", create).has_value());
  EXPECT_EQ(ReadFile("state/new.json").value(), "first");
  EXPECT_EQ(ModeOf("state/new.json"), 0640u);

  ASSERT_EQ(::symlink("nowhere", "state/dangling"), 0);
  // The dangling link is the harder case: Exists reports false for it, so a check made that way
  // beforehand would miss it. Linking into place fails on the name itself, whatever it leads to.
  for (const char* path : {"state/new.json", "state/dangling"}) {
    SCOPED_TRACE(path);
    Status again = AtomicWriteFile(path, "second", create);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind(), ErrorKind::kExists);
    EXPECT_EQ(again.error().message(), fmt::format("link temp lock file into place: link {}: file exists", path));
  }
  EXPECT_EQ(ReadFile("state/new.json").value(), "first");
  EXPECT_EQ(Readlink("state/dangling").value(), "nowhere");
  EXPECT_EQ(Names("state"), (std::vector<std::string>{"dangling", "new.json"}));
}

TEST_F(FsTest, AtomicWriteFileFailureLeavesTargetAndNoTemporaryFile) {
  // Renaming a file onto a directory fails after the temporary file was
  // written completely.
  ASSERT_TRUE(MkdirAll("state/lock.json").has_value());
  // Something inside the directory, to show afterwards that the failed rename left its content
  // alone.
  Write("state/lock.json/keep");
  Status onto_dir = AtomicWriteFile("state/lock.json", "new", kLockWrite);
  ASSERT_FALSE(onto_dir.has_value());
  EXPECT_EQ(WithoutDigits(onto_dir.error().message()),
            "rename temp lock file into place: "
            "rename state/.lock-N.json.tmp state/lock.json: is a directory");
  EXPECT_EQ(Names("state"), std::vector<std::string>{"lock.json"});
  EXPECT_EQ(Names("state/lock.json"), std::vector<std::string>{"keep"});

  Status no_dir = AtomicWriteFile("missing/lock.json", "new", kLockWrite);
  ASSERT_FALSE(no_dir.has_value());
  // When creation fails the message shows the pattern with its "*", so there are no digits to take
  // out.
  EXPECT_EQ(no_dir.error().message(),
            "creating temp lock file: open missing/.lock-*.json.tmp: no such file or directory");
  EXPECT_TRUE(no_dir.error().Is(ErrorKind::kNotFound));

  // The temporary file has to lie beside its target, because a rename cannot cross file systems; a
  // pattern with a separator would place it in another folder.
  Status bad_pattern = AtomicWriteFile("state/x", "new", {.temp_pattern = "a/*"});
  ASSERT_FALSE(bad_pattern.has_value());
  EXPECT_EQ(bad_pattern.error().message(),
            "creating temp file: open state/a/*: pattern contains path separator");
}

// Permissions never bind root: the refused parts run as nobody.
TEST_F(FsTest, AtomicWriteFileFailsInADirectoryItMayNotWrite) {
  ASSERT_TRUE(MkdirAll("locked").has_value());
  Write("locked/lock.json", "old");
  testing::RunUnprivileged(dir_, [&] {
    // Creating or renaming an entry needs write permission on the folder, whatever the mode of the
    // file inside.
    ASSERT_TRUE(Chmod("locked", 0555).has_value());
    Status failed = AtomicWriteFile("locked/lock.json", "new", kLockWrite);
    // Restored before the assertions, since a failing one leaves the lambda and would skip it.
    ASSERT_TRUE(Chmod("locked", 0755).has_value());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(),
              "creating temp lock file: open locked/.lock-*.json.tmp: permission denied");
    EXPECT_EQ(ReadFile("locked/lock.json").value(), "old");
    EXPECT_EQ(Names("locked"), std::vector<std::string>{"lock.json"});
  });
}

// Records a walk as "path kind" lines; kind is d, f or l.
struct WalkLog {
  std::vector<std::string> lines;
  // The returned function holds a pointer to this log, which must therefore outlive the walk, and
  // its own copy of `decide`. Without a `decide` the walk goes on at each entry.
  WalkFunc Recorder(std::function<WalkAction(const WalkEntry&)> decide = nullptr) {
    return [this, decide](const WalkEntry& entry, const Error* error) -> Result<WalkAction> {
      // An error call is logged and answered with kContinue without asking `decide`, so a test's
      // rule sees only entries that could be examined.
      if (error != nullptr) {
        lines.push_back(entry.path + " error: " + error->message());
        return WalkAction::kContinue;
      }
      const char* kind = entry.is_dir ? "d" : entry.is_symlink ? "l" : entry.is_regular ? "f" : "?";
      lines.push_back(entry.path + " " + kind);
      return decide ? decide(entry) : WalkAction::kContinue;
    };
  }
};

TEST_F(FsTest, WalkDirVisitsInByteOrderWithoutFollowingLinks) {
  for (const char* name :
       {"root/b.yaml", "root/A/x.yaml", "root/a/z.yaml", "root/a/sub/y.yml", "outside/o.yaml"}) {
    Write(name);
  }
  ASSERT_EQ(symlink("../outside", "root/a/link"), 0);

  WalkLog log;
  ASSERT_TRUE(WalkDir("root", log.Recorder()).has_value());
  // Depth first means that sub/y.yml comes before its parent's next entry z.yaml, and the whole of
  // root/a before root/b.yaml. 'A' sorts ahead of 'a' by byte value. The link takes a single line.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"root d", "root/A d", "root/A/x.yaml f", "root/a d",
                                                 "root/a/link l", "root/a/sub d", "root/a/sub/y.yml f",
                                                 "root/a/z.yaml f", "root/b.yaml f"}));
}

TEST_F(FsTest, WalkDirSkipsDirectoriesAndTheRestOfADirectory) {
  for (const char* name : {"root/a/1", "root/b/1", "root/b/2", "root/b/3", "root/c"}) Write(name);

  WalkLog skip_dir;
  // The root keeps its spelling, slash included, while its children are joined without doubling
  // it: "root/" and then "root/a". The callback sees a directory before the walk enters it, so the
  // skipped one still has its own line and only root/a/1 is missing.
  ASSERT_TRUE(WalkDir("root/", skip_dir.Recorder([](const WalkEntry& e) {
                return e.name == "a" ? WalkAction::kSkipDir : WalkAction::kContinue;
              })).has_value());
  EXPECT_EQ(skip_dir.lines, (std::vector<std::string>{"root/ d", "root/a d", "root/b d", "root/b/1 f",
                                                      "root/b/2 f", "root/b/3 f", "root/c f"}));

  WalkLog skip_rest;
  // Returned for a file, kSkipDir drops what is left of that folder, here b/3, and the walk
  // resumes one level up with root/c.
  ASSERT_TRUE(WalkDir("root", skip_rest.Recorder([](const WalkEntry& e) {
                return e.path == "root/b/2" ? WalkAction::kSkipDir : WalkAction::kContinue;
              })).has_value());
  EXPECT_EQ(skip_rest.lines, (std::vector<std::string>{"root d", "root/a d", "root/a/1 f", "root/b d",
                                                       "root/b/1 f", "root/b/2 f", "root/c f"}));
}

TEST_F(FsTest, WalkDirEndsWithTheCallbacksErrorAndReportsAMissingRoot) {
  Write("root/a");
  Write("root/b");
  WalkLog log;
  Status stopped = WalkDir("root", [&](const WalkEntry& entry, const Error*) -> Result<WalkAction> {
    log.lines.push_back(entry.path);
    if (entry.name == "a") return Fail("stop at a");
    return WalkAction::kContinue;
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().message(), "stop at a");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"root", "root/a"}));

  WalkLog missing;
  // The walk itself succeeds: a root that cannot be examined is handed to the callback, and this
  // one answers kContinue.
  EXPECT_TRUE(WalkDir("none", missing.Recorder()).has_value());
  EXPECT_EQ(missing.lines, std::vector<std::string>{"none error: lstat none: no such file or directory"});
}

TEST_F(FsTest, RemoveAllRefusesPathsThatNameTheWorkingDirectoryOrTheRoot) {
  Write("keep.txt");
  Write("sub/keep.txt");
  // Some of these do not clean to the working directory: "sub/." names sub, and so does
  // "sub/x/..", whose x does not even exist. They are refused for their ending alone. The paths go
  // to the real RemoveAll, so if a refusal were dropped the loop would start deleting.
  for (const char* path : {"", ".", "./", "sub/.", "sub/./", "./.", "/", "//", "/..", "sub/..", "sub/../", "..", "../..",
                           "sub/x/.."}) {
    SCOPED_TRACE(path);
    Status removed = RemoveAll(path);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message(), "RemoveAll " + std::string(path) + ": invalid argument");
  }
  EXPECT_TRUE(Exists("keep.txt"));
  EXPECT_TRUE(Exists("sub/keep.txt"));
}

// The attacks of a migrations path written to reach the project by another
// road: each is refused before anything goes, with the path and the reason.
TEST_F(FsTest, RemoveAllRefusesWhatResolvesToTheProjectHomeOrAKeptPath) {
  Write("proj/plivex.yaml");
  Write("proj/schemas/User.yaml");
  Write("proj/.plivex/lock.json");
  Write("proj/out/old.php");
  Write("home/notes.txt");
  Write("pkg/schemas/Tag.yaml");
  ASSERT_EQ(symlink("..", "proj/up"), 0);
  ASSERT_EQ(symlink("/", "proj/root"), 0);
  ASSERT_EQ(symlink("schemas", "proj/alias"), 0);
  // The kept paths and most of the cases are relative, so they count from proj, which thereby
  // becomes the working directory to protect.
  ASSERT_EQ(chdir("proj"), 0);
  // Taken as a real path because the temporary folder may itself be reached through a link.
  const std::string project = RealPath(".").value();
  // Points HOME at a planted folder for this test. The member's initializer runs before the
  // constructor's body, so `saved` reads the earlier value before setenv replaces it, and the
  // destructor puts it back also when an ASSERT returns early.
  struct HomeForTheTest {
    std::string saved = std::getenv("HOME") == nullptr ? "" : std::getenv("HOME");
    explicit HomeForTheTest(const std::string& home) { setenv("HOME", home.c_str(), 1); }
    ~HomeForTheTest() { setenv("HOME", saved.c_str(), 1); }
  } home(Dir(project) + "/home");

  const std::vector<KeptPath> kept = {
      {"plivex.yaml", "the configuration file"},
      {".plivex/lock.json", "the lock file"},
      {"schemas", "the schemas directory"},
      {"../pkg/schemas", "the schemas of package \"pkg\""},
  };
  struct Case {
    std::string path, reason;
  };
  // "up" and "root" look harmless as text and are caught only by where they lead. The parent
  // folder holds both the working directory and home, and root holds everything; the expected
  // texts fix which reason wins. For "alias" the message shows the spelling given by the caller in
  // front and the kept path's own spelling in brackets.
  const Case cases[] = {
      {project, "it contains the working directory"},
      {project + "/", "it contains the working directory"},
      {Dir(project), "it contains the working directory"},
      {"up", "it contains the working directory"},
      {"out/../up", "it contains the working directory"},
      {"root", "it is the root directory"},
      {"out/../root", "it is the root directory"},
      {"../home", "it contains the home directory"},
      {"schemas", "it contains the schemas directory (schemas)"},
      {"alias", "it contains the schemas directory (schemas)"},
      {project + "/.plivex", "it contains the lock file (.plivex/lock.json)"},
      {"../pkg", "it contains the schemas of package \"pkg\" (../pkg/schemas)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Status removed = RemoveAll(c.path, kept);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().message(), "refusing to remove " + c.path + ": " + c.reason);
    EXPECT_TRUE(removed.error().Is(ErrorKind::kInvalid));
  }
  // Looked at before the two permitted removals, because the first of them takes out/old.php away.
  // The second removes a name beside the kept lock file, which is allowed, and succeeds although
  // nothing is there.
  const bool all_there = Exists("plivex.yaml") && Exists("schemas/User.yaml") && Exists(".plivex/lock.json") &&
                         Exists("out/old.php") && Exists("../home/notes.txt") && Exists("../pkg/schemas/Tag.yaml");
  EXPECT_TRUE(RemoveAll("out", kept).has_value());
  EXPECT_TRUE(RemoveAll(".plivex/versions", kept).has_value());
  EXPECT_TRUE(all_there);
  EXPECT_FALSE(Exists("out"));
  ASSERT_EQ(chdir(".."), 0);
}

TEST_F(FsTest, RemoveAllRemovesATreeButNotWhatItsLinksPointAt) {
  Write("tree/a/b/c.txt");
  Write("tree/d.txt");
  Write("outside/o.txt");
  ASSERT_EQ(symlink("../../outside", "tree/a/link"), 0);
  ASSERT_EQ(symlink("outside", "dirlink"), 0);

  ASSERT_TRUE(RemoveAll("tree").has_value());
  EXPECT_FALSE(Exists("tree"));
  // With a trailing slash the system would normally follow the link to its directory. Here the
  // link must go and the directory stay, and Lstat is used because it looks at the link itself.
  ASSERT_TRUE(RemoveAll("dirlink/").has_value());
  EXPECT_FALSE(Lstat("dirlink").has_value());
  EXPECT_EQ(Names("outside"), std::vector<std::string>{"o.txt"});

  EXPECT_TRUE(RemoveAll("outside/o.txt").has_value());
  EXPECT_TRUE(RemoveAll("none").has_value());
  // Success also when the parent folder is missing.
  EXPECT_TRUE(RemoveAll("none/deeper").has_value());
  EXPECT_EQ(Names("."), std::vector<std::string>{"outside"});
}

TEST_F(FsTest, RemoveAllReportsWhatItCouldNotRemove) {
  Write("tree/locked/f.txt");
  Write("tree/other.txt");
  testing::RunUnprivileged(dir_, [&] {
    // Unlinking an entry needs write permission on the folder that holds it, so f.txt stays, and
    // with it both locked and tree.
    ASSERT_TRUE(Chmod("tree/locked", 0555).has_value());
    Status removed = RemoveAll("tree");
    ASSERT_TRUE(Chmod("tree/locked", 0755).has_value());
    ASSERT_FALSE(removed.has_value());
    // The first failure is the one reported: the file, not the folders that could not go because
    // they were still not empty.
    EXPECT_EQ(removed.error().message(), "unlinkat tree/locked/f.txt: permission denied");
    EXPECT_EQ(Names("tree"), std::vector<std::string>{"locked"});
  });
}

TEST_F(FsTest, MakeTempDirCreatesFreshPrivateDirectories) {
  const std::string first = MakeTempDir(".", "work-*.d").value();
  const std::string second = MakeTempDir(".", "work-*.d").value();
  EXPECT_NE(first, second);
  // The whole path must match, so a directory given as "." leaves no "./" in front, and the text
  // after the "*" is kept.
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(work-[0-9]+\.d)"))) << first;
  EXPECT_EQ(ModeOf(first), 0700u);
}

}  // namespace
}  // namespace plivex
