/*
 * Pins down the exact results and error texts of the path functions. The lexical ones run through
 * tables of inputs and expected values and touch no disk, while those that follow links, use the
 * working directory or search PATH run in a fixture that makes a fresh directory and enters it.
 * There each test builds its own files and links first, mostly by relative name, then compares
 * against strings built from the directory's real path. Working directory and PATH belong to the
 * whole process, so these tests must not share a process with others running at the same time, and
 * both are put back afterwards.
 */
#include "base/path.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/fs.h"

namespace plivex {
namespace {

// Expected values are those of Go's path/filepath on Linux.
TEST(Path, CleanDirBaseExt) {
  struct Case {
    std::string_view path, clean, dir, base, ext;
  };
  // The functions differ on trailing slashes and dots, so one input can give results that seem to
  // disagree. For "a/b/.." Clean folds the pair away and gives "a", but Dir cuts at the last slash
  // before cleaning and gives "a/b", Base gives "..", and Ext gives "." as the text from the last
  // dot. For "a/b/" Dir is "a/b", since the element after the last slash is empty, while Base
  // drops that slash first and gives "b".
  const Case cases[] = {
      {"", ".", ".", ".", ""},
      {".", ".", ".", ".", "."},
      {"..", "..", ".", "..", "."},
      {"/", "/", "/", "/", ""},
      {"//", "/", "/", "/", ""},
      {"///a//b/", "/a/b", "/a/b", "b", ""},
      {"a", "a", ".", "a", ""},
      {"a/", "a", "a", "a", ""},
      {"a/b", "a/b", "a", "b", ""},
      {"a/b/", "a/b", "a/b", "b", ""},
      {"a//b", "a/b", "a", "b", ""},
      {"a/./b", "a/b", "a", "b", ""},
      {"a/../b", "b", ".", "b", ""},
      {"a/b/..", "a", "a/b", "..", "."},
      {"../../a", "../../a", "../..", "a", ""},
      {"/../a", "/a", "/", "a", ""},
      {"/a/../..", "/", "/", "..", "."},
      {"a/../..", "..", ".", "..", "."},
      {"./", ".", ".", ".", ""},
      {"abc/def/../../..", "..", ".", "..", "."},
      {"/abc/def/../ghi/./x.go", "/abc/ghi/x.go", "/abc/ghi", "x.go", ".go"},
      {"x.tar.gz", "x.tar.gz", ".", "x.tar.gz", ".gz"},
      {"a.b/c", "a.b/c", "a.b", "c", ""},
      {".hidden", ".hidden", ".", ".hidden", ".hidden"},
      {"a/.", "a", "a", ".", "."},
      {"dir/file.", "dir/file.", "dir", "file.", "."},
      {"/a/b.c/", "/a/b.c", "/a/b.c", "b.c", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Clean(c.path), c.clean);
    EXPECT_EQ(Dir(c.path), c.dir);
    EXPECT_EQ(Base(c.path), c.base);
    // Ext looks at the text after the last slash alone: "a.b/c" has none because its dot belongs
    // to the directory, and "/a/b.c/" has none because nothing follows the slash, although Base
    // still gives "b.c".
    EXPECT_EQ(Ext(c.path), c.ext);
  }
}

TEST(Path, JoinSkipsEmptyElementsAndCleans) {
  struct Case {
    std::vector<std::string_view> elements;
    std::string_view want;
  };
  // Empty elements must be dropped before joining: {"", "b"} would otherwise become "/b", an
  // absolute path. When nothing is left the result stays "" and is not cleaned to ".". Cleaning
  // runs over the joined text, so a ".." can remove an earlier element: "a" and "../b" make
  // "a/../b", then "b".
  const Case cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"", ""}, ""},
      {{"a", "b"}, "a/b"},
      {{"a", ""}, "a"},
      {{"", "b"}, "b"},
      {{"/", "a"}, "/a"},
      {{"a/", "/b"}, "a/b"},
      {{"a", "../b"}, "b"},
      {{"", "/a"}, "/a"},
      {{"a", "b", "c/.."}, "a/b"},
      {{"/", ""}, "/"},
      {{".", "a"}, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.elements));
    EXPECT_EQ(Join(c.elements), c.want);
  }
}

TEST(Path, SplitKeepsTheSlashWithTheDirectory) {
  struct Case {
    std::string_view path, dir, file;
  };
  // Unlike Base, Split does not drop a trailing slash: "a/b/" gives an empty file part. That keeps
  // the rule that the two parts concatenate to the input.
  const Case cases[] = {
      {"", "", ""},     {"a", "", "a"},       {"a/b", "a/", "b"},
      {"/a", "/", "a"}, {"a/b/", "a/b/", ""}, {"/", "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto [dir, file] = Split(c.path);
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(file, c.file);
  }
}

TEST(Path, RelIsLexical) {
  struct Case {
    std::string_view base, target, want;  // want empty: the error below
  };
  // Shared leading elements are dropped, each one left in the base becomes "..", and the rest of
  // the target follows: "a/b/c" to "a/x/y" shares "a", so "b/c" gives "../.." and the result is
  // "../../x/y". Elements are compared whole, so "/a/b" and "/a/bc" share just "/a". From ".." to
  // "a" there is no answer, as the way back down needs the name of the working directory.
  const Case cases[] = {
      {"a/b", "a/b", "."},
      {"a/b/.", "a/b", "."},
      {"a/b", "a/b/c", "c"},
      {"a/b", "a", ".."},
      {"a/b", "a/c", "../c"},
      {"/a", "/b/c", "../b/c"},
      {"/", "/a/b", "a/b"},
      {".", "a/b", "a/b"},
      {"a", ".", "../."},
      {"../a", "../b", "../b"},
      {"a", "../b", "../../b"},
      {"", "a", "a"},
      {"a/b/c", "a/x/y", "../../x/y"},
      {"/a/b", "/a/bc", "../bc"},
      {"a/..", "b", "b"},
      {"..", "a", ""},
      {"/a", "b", ""},
      {"a", "/b", ""},
      {"../..", "../a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.base << " -> " << c.target);
    Result<std::string> rel = Rel(c.base, c.target);
    // An empty want is free to mark failure because equal paths give ".", not "".
    if (c.want.empty()) {
      ASSERT_FALSE(rel.has_value());
      EXPECT_EQ(rel.error().message(),
                "Rel: can't make " + std::string(c.target) + " relative to " + std::string(c.base));
    } else {
      ASSERT_TRUE(rel.has_value()) << rel.error().message();
      EXPECT_EQ(*rel, c.want);
    }
  }
}

TEST(Path, IsAbs) {
  EXPECT_TRUE(IsAbs("/"));
  EXPECT_TRUE(IsAbs("/a/b"));
  EXPECT_FALSE(IsAbs(""));
  EXPECT_FALSE(IsAbs("a/b"));
  EXPECT_FALSE(IsAbs("./a"));
}

// Runs a test body inside a fresh temporary directory as the working
// directory, and puts everything back afterwards.
class PathInDirTest : public testing::Test {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    // Saved before the chdir below, which would otherwise lose it.
    old_cwd_ = buffer;
    Result<std::string> dir = MakeTempDir(testing::TempDir(), "path-test-*");
    ASSERT_TRUE(dir.has_value()) << dir.error().message();
    // The directory as the kernel names it, so that results compare.
    char* real = realpath(dir->c_str(), nullptr);
    dir_ = real;
    // Called with a null buffer, realpath allocates its result with malloc, so it is released with
    // free once copied.
    free(real);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // Leave the directory before deleting it, so that the process is not left in a removed
    // directory, where getcwd fails. This also runs after a failed assertion in a test body.
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
    EXPECT_TRUE(RemoveAll(dir_).has_value());
  }

  std::string old_cwd_;
  std::string dir_;
};

TEST_F(PathInDirTest, AbsJoinsTheWorkingDirectoryAndCleans) {
  // Nothing named "a" or "b" exists here, so these results come from the text and the working
  // directory alone.
  EXPECT_EQ(Abs("a/../b/").value(), dir_ + "/b");
  EXPECT_EQ(Abs("").value(), dir_);
  EXPECT_EQ(Abs("/x/./y/..").value(), "/x");
}

TEST_F(PathInDirTest, EvalSymlinksResolvesEveryLinkAndKeepsRelativePathsRelative) {
  ASSERT_TRUE(MkdirAll("real/sub").has_value());
  ASSERT_TRUE(WriteFile("real/sub/tool.js", "").has_value());
  ASSERT_EQ(symlink("real", "link"), 0);
  // A relative link target is read from the directory holding the link, so real/bin leads to
  // real/sub/tool.js.
  ASSERT_EQ(symlink("sub/tool.js", "real/bin"), 0);
  ASSERT_EQ(symlink((dir_ + "/real/sub").c_str(), "abs"), 0);

  struct Case {
    // Owning strings, because some rows are concatenated from dir_ and a view of such a temporary
    // would dangle.
    std::string path, want;
  };
  // For "link/sub/../bin", link becomes real, ".." undoes sub, and real/bin leads to
  // real/sub/tool.js. The relative rows turn absolute just where they pass through "abs", whose
  // target is absolute.
  const Case cases[] = {
      {"real/sub/tool.js", "real/sub/tool.js"},    {"link/bin", "real/sub/tool.js"},
      {"link/sub/../bin", "real/sub/tool.js"},     {"./link/./sub", "real/sub"},
      {"abs/tool.js", dir_ + "/real/sub/tool.js"}, {dir_ + "/link/bin", dir_ + "/real/sub/tool.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> resolved = EvalSymlinks(c.path);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
    EXPECT_EQ(*resolved, c.want);
  }

  Result<std::string> missing = EvalSymlinks("link/none.js");
  ASSERT_FALSE(missing.has_value());
  // The message names the path as resolved so far, real/none.js, and not the link/none.js passed
  // in.
  EXPECT_EQ(missing.error().message(), "lstat real/none.js: no such file or directory");
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound));
}

TEST_F(PathInDirTest, EvalSymlinksStopsAtALoop) {
  // symlink does not check its target, so the first link can point at a name that is made next.
  ASSERT_EQ(symlink("b", "a"), 0);
  ASSERT_EQ(symlink("a", "b"), 0);
  Result<std::string> resolved = EvalSymlinks("a");
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error().message(), "EvalSymlinks: too many links");
}

TEST_F(PathInDirTest, RealPathResolvesLinksBeforeParentsAndKeepsMissingTails) {
  ASSERT_TRUE(MkdirAll("real/sub").has_value());
  ASSERT_TRUE(MkdirAll("other").has_value());
  ASSERT_EQ(symlink("real/sub", "link"), 0);
  ASSERT_EQ(symlink("/", "real/root"), 0);
  ASSERT_EQ(symlink("..", "real/up"), 0);

  struct Case {
    std::string path, want;
  };
  // For "link/../../other", link becomes real/sub, the two ".." climb to real and then to the test
  // directory, and other follows; cleaning the text first would give "../other", a different
  // place. In "none/../real" the first element is missing, so the rest is handled as text and ".."
  // cancels it.
  const Case cases[] = {
      {"real/sub", dir_ + "/real/sub"},
      {"", dir_},
      {".", dir_},
      // The parent of a link is the parent of what it points at.
      {"link/..", dir_ + "/real"},
      {"link/../../other", dir_ + "/other"},
      {"real/root/..", "/"},
      {"real/root/tmp", "/tmp"},
      {"real/up", dir_},
      {dir_ + "/link", dir_ + "/real/sub"},
      // Nothing below a missing element is looked at.
      {"link/new/deeper/../x", dir_ + "/real/sub/new/x"},
      {"none/../real", dir_ + "/real"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<std::string> resolved = RealPath(c.path);
    ASSERT_TRUE(resolved.has_value()) << resolved.error().message();
    EXPECT_EQ(*resolved, c.want);
  }

  ASSERT_EQ(symlink("b", "a"), 0);
  ASSERT_EQ(symlink("a", "b"), 0);
  // A loop is an error and not a missing element, so x is not simply joined on as a tail.
  Result<std::string> loop = RealPath("a/x");
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().message(), "lstat a/x: too many levels of symbolic links");
}

TEST(Path, IsWithinComparesWholeElements) {
  struct Case {
    std::string_view dir, inner;
    bool want;
  };
  // A bare prefix test would accept "/ab" under "/a". The root needs care too, since it already
  // ends in the slash that separates other directories from their contents.
  const Case cases[] = {
      {"/a", "/a", true},       {"/a", "/a/b", true}, {"/a", "/ab", false},
      {"/a/b", "/a", false},    {"/", "/x/y", true},  {"/a", "/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " " + std::string(c.inner));
    EXPECT_EQ(IsWithin(c.dir, c.inner), c.want);
  }
}

TEST(Path, LeavesBaseJudgesTheTextAlone) {
  struct Case {
    std::string_view relative;
    bool want;
  };
  // It is the cleaned form that counts: "a/../../b" becomes "../b" and leaves, "a/.." becomes "."
  // and stays. Names such as "..a" merely begin with dots, so testing for a leading ".." without
  // its slash would be wrong.
  const Case cases[] = {
      {"a", false},        {"a/b/c.go", false}, {"", false},         {".", false},
      {"a/..", false},     {"./a", false},      {"a/../b", false},   {"..a", false},
      {"a..", false},      {"a/..b", false},    {"..", true},        {"../", true},
      {"../a", true},      {"a/../..", true},   {"a/../../b", true}, {"./../a", true},
      {"/", true},         {"/a", true},        {"//a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relative));
    EXPECT_EQ(LeavesBase(c.relative), c.want);
  }
}

// Judged after every link on either side is followed, as the system would.
TEST_F(PathInDirTest, LeadsInsideFollowsLinksOnBothSides) {
  ASSERT_TRUE(MkdirAll("project/schemas").has_value());
  ASSERT_TRUE(MkdirAll("outside").has_value());
  ASSERT_EQ(symlink("../../outside", "project/schemas/blog"), 0);
  ASSERT_EQ(symlink("schemas", "project/here"), 0);
  // The root is reached through a link here, so comparing would fail if the path alone were
  // resolved.
  ASSERT_EQ(symlink("project", "alias"), 0);
  struct Case {
    std::string_view root, path;
    bool want;
  };
  // The A.yaml files do not exist: their missing tails are joined to the real path of what does,
  // so the one under blog ends up in outside/new. The last row gets out by ".." with no link at
  // all.
  const Case cases[] = {
      {"project", "project/schemas/new/A.yaml", true},
      {"project", "project/here/A.yaml", true},
      {"alias", "project/schemas", true},
      {"project", "project/schemas/blog", false},
      {"project", "project/schemas/blog/new/A.yaml", false},
      {"project", "project/../outside", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result<bool> inside = LeadsInside(c.root, c.path);
    ASSERT_TRUE(inside.has_value()) << inside.error().message();
    EXPECT_EQ(*inside, c.want);
  }
}

// A path named inside the project must stay there once links are
// followed; the message names the first link that carries it out. A path
// named outside on purpose, and a link that stays inside, pass.
TEST_F(PathInDirTest, CheckStaysInsideNamesTheLinkThatLeadsOut) {
  ASSERT_TRUE(MkdirAll("project/.plivex").has_value());
  ASSERT_TRUE(MkdirAll("project/shared").has_value());
  ASSERT_TRUE(MkdirAll("outside/sub").has_value());
  ASSERT_EQ(symlink("../outside", "project/out"), 0);
  ASSERT_EQ(symlink("shared", "project/in"), 0);
  ASSERT_EQ(symlink(dir_.c_str(), "project/up"), 0);
  ASSERT_EQ(symlink("../../outside/sub", "project/.plivex/cache"), 0);
  // The project becomes the working directory, so root "." below means the project and
  // "../outside" is a path named outside it.
  ASSERT_EQ(chdir("project"), 0);
  struct Case {
    std::string path;
    std::string error;  // "" when it passes; "{dir}" is the test's directory
  };
  // The link is reported with the spelling of the path up to it: in "in/../up/outside", in leads
  // to shared, ".." returns to the project, and up is the first to leave, hence "in/../up".
  // "../outside/sub" passes though it lies outside, because its text says so.
  const Case cases[] = {
      {".plivex/lock.json", ""},
      {"in/x/y", ""},
      {"missing/deeper", ""},
      {"../outside/sub", ""},
      {dir_ + "/outside", ""},
      {"out", "the output \"out\" leads outside the project through the link \"out\" (to \"{dir}/outside\")"},
      {"out/sub/new/x.php",
       "the output \"out/sub/new/x.php\" leads outside the project through the link \"out\" (to "
       "\"{dir}/outside\")"},
      {".plivex/cache/a",
       "the output \".plivex/cache/a\" leads outside the project through the link \".plivex/cache\" (to "
       "\"{dir}/outside/sub\")"},
      {dir_ + "/project/up/outside",
       "the output \"{dir}/project/up/outside\" leads outside the project through the link \"{dir}/project/up\" "
       "(to \"{dir}\")"},
      {"in/../up/outside",
       "the output \"in/../up/outside\" leads outside the project through the link \"in/../up\" (to \"{dir}\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Status checked = CheckStaysInside(".", c.path, "the output");
    std::string want = c.error;
    // Replaces each marker, five characters long, until none is left, as a message can hold it
    // several times.
    for (std::size_t at; (at = want.find("{dir}")) != std::string::npos;) want.replace(at, 5, dir_);
    if (want.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message(), want);
    EXPECT_TRUE(checked.error().Is(ErrorKind::kInvalid));
  }
  // A file is judged by its directory: a link at its own name is replaced
  // by the write.
  ASSERT_EQ(symlink("../outside/sub", "file-link"), 0);
  EXPECT_TRUE(CheckStaysInside(".", "file-link", "the file", PathRole::kFile).has_value());
  // The file role still judges the directory, and here that is the link "out" itself.
  Status file = CheckStaysInside(".", "out/schemas.json", "the file", PathRole::kFile);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(), "the file \"out/schemas.json\" leads outside the project through the link "
                                    "\"out\" (to \"" + dir_ + "/outside\")");
  ASSERT_EQ(chdir(dir_.c_str()), 0);
}

TEST_F(PathInDirTest, LookPathSearchesPathInOrder) {
  ASSERT_TRUE(MkdirAll("one").has_value());
  ASSERT_TRUE(MkdirAll("two").has_value());
  // It stands first in the search order, so finding two/tool proves that a file without execute
  // permission is passed over.
  ASSERT_TRUE(WriteFile("one/tool", "", 0644).has_value());  // not executable
  ASSERT_TRUE(WriteFile("two/tool", "", 0755).has_value());
  // A directory normally carries execute bits as well, so those bits alone must not make it a
  // match.
  ASSERT_TRUE(MkdirAll("two/dir").has_value());

  const char* old_path = getenv("PATH");
  // Copied, since setenv may invalidate the pointer getenv returned.
  const std::string saved = old_path == nullptr ? "" : old_path;
  setenv("PATH", (dir_ + "/one:" + dir_ + "/two").c_str(), 1);
  // Lookup results are kept and checked after PATH is restored, because a failed ASSERT leaves the
  // test body at once.
  Result<std::string> tool = LookPath("tool");
  Result<std::string> none = LookPath("none");
  Result<std::string> dir = LookPath("dir");
  // The leading empty entry stands for the working directory, which has no tool yet, so the match
  // comes from the relative entry "two" and is refused.
  setenv("PATH", ":two", 1);
  Result<std::string> relative = LookPath("tool");
  // Now the working directory has a tool, which the empty entry after the trailing colon in the
  // next PATH finds.
  ASSERT_TRUE(WriteFile("tool", "", 0755).has_value());
  setenv("PATH", (dir_ + "/one:").c_str(), 1);
  Result<std::string> trailing_empty = LookPath("tool");
  // An empty PATH has no entries, unlike one with an empty entry, so the tool in the working
  // directory is not found at all instead of being refused.
  setenv("PATH", "", 1);
  Result<std::string> empty_path = LookPath("tool");
  setenv("PATH", saved.c_str(), 1);

  ASSERT_TRUE(tool.has_value()) << tool.error().message();
  EXPECT_EQ(*tool, dir_ + "/two/tool");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "exec: \"none\": executable file not found in $PATH");
  EXPECT_TRUE(none.error().Is(ErrorKind::kNotFound));
  EXPECT_FALSE(dir.has_value());
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().message(),
            "exec: \"tool\": cannot run executable found relative to current directory");
  ASSERT_FALSE(trailing_empty.has_value());
  EXPECT_EQ(trailing_empty.error().message(), relative.error().message());
  ASSERT_FALSE(empty_path.has_value());
  EXPECT_EQ(empty_path.error().message(), "exec: \"tool\": executable file not found in $PATH");

  // A name with a slash skips the PATH search and comes back as written, even when relative.
  EXPECT_EQ(LookPath("./two/tool").value(), "./two/tool");
  Result<std::string> not_executable = LookPath("./one/tool");
  ASSERT_FALSE(not_executable.has_value());
  // With a named file the reason is reported, whereas the search of PATH silently moves on past
  // the same file.
  EXPECT_EQ(not_executable.error().message(), "exec: \"./one/tool\": permission denied");
  Result<std::string> missing = LookPath("./one/none");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "exec: \"./one/none\": stat ./one/none: no such file or directory");
}

}  // namespace
}  // namespace plivex
