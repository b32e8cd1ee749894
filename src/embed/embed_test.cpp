/*
 * Checks the file trees that the build embeds, and trees made in code, through the public calls of
 * Tree. The table rows pair a path with either the expected result or the error message, so one
 * loop covers successes and failures. Names turns a directory listing into one line, which lets a
 * single comparison check the order, the kinds and the sizes.
 */
#include "embed/embed.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "embedded/embed_test_text.h"
#include "embedded/embed_test_tree.h"

namespace plivex::embed {
namespace {

// testdata/tree holds a.txt, empty.txt, dir.txt, dir/b.md, dir/B.md,
// dir/Upper/u.txt and dir/sub/c.txt.
const Tree& TestTree() { return embedded::embed_test_tree(); }

std::string Names(const std::vector<Entry>& entries) {
  std::string out;
  for (const Entry& e : entries) {
    if (!out.empty()) out += ' ';
    // A directory shows a slash and no size, a file a colon and its size: a.txt with 6 bytes
    // becomes "a.txt:6", dir becomes "dir/".
    out += e.name + (e.is_dir ? "/" : "") + (e.is_dir ? "" : ":" + std::to_string(e.size));
  }
  return out;
}

TEST(EmbedTest, ReadsFilesAsTheyWereAtBuildTime) {
  struct Case {
    std::string path;
    std::string content;  // or the error
  };
  const Case cases[] = {
      {"a.txt", "alpha\n"},
      {"empty.txt", ""},
      {"dir/b.md", "beta"},
      {"dir/B.md", "B"},
      {"dir/sub/c.txt", "gamma\n"},
      {"dir", "read dir: is a directory"},
      {".", "read .: is a directory"},
      {"missing.txt", "open missing.txt: file does not exist"},
      {"dir/b.MD", "open dir/b.MD: file does not exist"},
      {"/a.txt", "open /a.txt: file does not exist"},
      {"./a.txt", "open ./a.txt: file does not exist"},
      {"dir/../a.txt", "open dir/../a.txt: file does not exist"},
      {"dir//b.md", "open dir//b.md: file does not exist"},
      {"dir/", "open dir/: file does not exist"},
      {"", "open : file does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto data = TestTree().ReadFile(c.path);
    EXPECT_EQ(data ? std::string(*data) : data.error().message(), c.content);
  }
  EXPECT_TRUE(TestTree().ReadFile("nope").error().Is(ErrorKind::kNotFound));
}

TEST(EmbedTest, ListsDirectoriesInByteOrder) {
  struct Case {
    std::string path;
    std::string entries;  // or the error
  };
  // By name dir comes before dir.txt, although among full paths dir.txt sorts before dir/b.md, '.'
  // being below '/'. Capitals sort before small letters, and "di" must not match as a mere prefix
  // of dir.
  const Case cases[] = {
      {".", "a.txt:6 dir/ dir.txt:3 empty.txt:0"},
      {"dir", "B.md:1 Upper/ b.md:4 sub/"},
      {"dir/sub", "c.txt:6"},
      {"a.txt", "read a.txt: not a directory"},
      {"di", "open di: file does not exist"},
      {"dir/..", "open dir/..: file does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto entries = TestTree().ReadDir(c.path);
    EXPECT_EQ(entries ? Names(*entries) : entries.error().message(), c.entries);
  }
}

TEST(EmbedTest, StatsFilesAndDirectories) {
  EXPECT_EQ(*TestTree().Stat("dir/sub/c.txt"), (Entry{"c.txt", false, 6}));
  EXPECT_EQ(*TestTree().Stat("dir/sub"), (Entry{"sub", true, 0}));
  EXPECT_EQ(*TestTree().Stat("."), (Entry{".", true, 0}));
  EXPECT_EQ(TestTree().Stat("dir/sub/").error().message(), "open dir/sub/: file does not exist");
  // The list holds files alone; directories are not counted.
  EXPECT_EQ(TestTree().files().size(), 7u);
  EXPECT_EQ(TestTree().files().front().path, "a.txt");
}

TEST(EmbedTest, SingleText) { EXPECT_EQ(embedded::embed_test_text(), "single \"text\"\n"); }

TEST(EmbedTest, TreeMadeInCode) {
  // The paths are given unsorted, and z exists only through z/y.txt.
  Tree tree({{"z/y.txt", "y"}, {"b", "bb"}});
  EXPECT_EQ(Names(*tree.ReadDir(".")), "b:2 z/");
  EXPECT_EQ(*tree.ReadFile("z/y.txt"), "y");
  // Without files the root still exists, so ReadDir succeeds with no entries.
  Tree empty({});
  EXPECT_EQ(Names(*empty.ReadDir(".")), "");
}

}  // namespace
}  // namespace plivex::embed
