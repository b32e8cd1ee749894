/*
 * Drives the disk and memory outputs with real paths in a scratch directory. One test takes both
 * through the same calls, then reads the disk back and compares what memory recorded; the other
 * checks what stands at a link's name after a write. Scratch::Join makes the paths for both, so
 * the keys in memory can be compared with the paths on disk.
 */
#include "base/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/path.h"

namespace plivex {
namespace {

// A fresh directory, removed with everything in it at the end.
class Scratch {
 public:
  Scratch() : path_(MakeTempDir(::testing::TempDir(), "output-test-*").value()) {}
  ~Scratch() { (void)RemoveAll(path_); }
  std::string Join(std::string_view relative) const { return plivex::Join({path_, relative}); }
  // A failed ASSERT returns from this helper, not from the test that called it.
  void Write(const std::map<std::string, std::string>& files) const {
    for (const auto& [path, content] : files) {
      ASSERT_TRUE(MkdirAll(plivex::Dir(Join(path))).has_value());
      ASSERT_TRUE(WriteFile(Join(path), content).has_value());
    }
  }
  // A failed read gives a text that no expected content equals, so the comparison fails instead of
  // the test stopping here.
  std::string Read(std::string_view relative) const { return ReadFile(Join(relative)).value_or("<missing>"); }
  bool Exists(std::string_view relative) const { return Lstat(Join(relative)).has_value(); }

 private:
  std::string path_;
};

// The same steps through plain disk and through memory leave the same
// files; memory touches no disk.
TEST(Output, DiskAndMemoryAgree) {
  Scratch dir;
  dir.Write({{"out/old.txt", "old"}, {"set/stale.txt", "stale"}, {"gone.txt", "x"}});
  DiskOutput disk;
  MemoryOutput memory;
  // The casts give the braced list a single element type; two different pointer types would not
  // deduce.
  for (Output* output : {static_cast<Output*>(&disk), static_cast<Output*>(&memory)}) {
    ASSERT_TRUE(output->MakeDirectory(dir.Join("out")).has_value());
    ASSERT_TRUE(output->Write(dir.Join("out/a.txt"), "a").has_value());
    ASSERT_TRUE(output->Write(dir.Join("out/a.txt"), "a2").has_value());
    ASSERT_TRUE(output->Write(dir.Join("deep/er/b.txt"), "b", {.mode = 0600, .counted = false}).has_value());
    Result<std::string> set = output->ReplaceDirectory(dir.Join("set"));
    ASSERT_TRUE(set.has_value());
    // Goes through the returned path, since an output may hand back a directory other than the one
    // named.
    ASSERT_TRUE(output->Write(*set + "/new.txt", "new").has_value());
    ASSERT_TRUE(output->RemoveLater(dir.Join("gone.txt")).has_value());
    // Four writes, two counted paths: out/a.txt counts once for its two writes, set/new.txt once,
    // and deep/er/b.txt opted out.
    EXPECT_EQ(output->files_written(), 2u);
  }
  EXPECT_EQ(dir.Read("out/a.txt"), "a2");
  // MakeDirectory on a directory that is there keeps its content.
  EXPECT_EQ(dir.Read("out/old.txt"), "old");
  EXPECT_EQ(dir.Read("set/new.txt"), "new");
  EXPECT_FALSE(dir.Exists("set/stale.txt"));
  EXPECT_FALSE(dir.Exists("gone.txt"));
  EXPECT_EQ(Stat(dir.Join("deep/er/b.txt")).value().mode & 07777, 0600u);

  EXPECT_EQ(memory.files(), (std::map<std::string, MemoryOutput::File>{
                                {dir.Join("deep/er/b.txt"), {.bytes = "b", .mode = 0600}},
                                {dir.Join("out/a.txt"), {.bytes = "a2"}},
                                {dir.Join("set/new.txt"), {.bytes = "new"}},
                            }));
  // gone.txt is listed though memory never held it, and set stays listed after new.txt was written
  // into it.
  EXPECT_EQ(memory.removed(), (std::set<std::string>{dir.Join("gone.txt"), dir.Join("set")}));
}

// A link at a file's name is replaced, never written through.
TEST(Output, DiskReplacesALinkAtTheName) {
  Scratch dir;
  dir.Write({{"victim.txt", "mine"}});
  ASSERT_EQ(::symlink(dir.Join("victim.txt").c_str(), dir.Join("link.txt").c_str()), 0);
  DiskOutput disk;
  ASSERT_TRUE(disk.Write(dir.Join("link.txt"), "ours").has_value());
  EXPECT_EQ(dir.Read("victim.txt"), "mine");
  // Lstat does not follow links, so a regular file here means the link itself was replaced.
  EXPECT_TRUE(Lstat(dir.Join("link.txt")).value().is_regular);
}

}  // namespace
}  // namespace plivex
