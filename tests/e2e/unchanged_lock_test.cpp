// A run whose lock comes out byte for byte as it was leaves the lock file
// alone; its journal then names the lock already in place, so a run killed
// after announcing it has committed, and one killed before has not.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLock = ".plivex/lock.json";

struct FileIdentity {
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  mode_t mode = 0;
};

FileIdentity IdentityOf(const Project& project, std::string_view relative) {
  struct stat info = {};
  const std::string path = project.path() + "/" + std::string(relative);
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return {.inode = info.st_ino,
          .mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          .mode = static_cast<mode_t>(info.st_mode & 07777)};
}

// Files a run leaves only while it is under way.
void ExpectNothingLeftOver(const Project& project) {
  for (const auto& [path, content] : project.Files()) {
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_FALSE(name == "generate-journal.json" || name.find(".plivex-") != std::string::npos ||
                 name.ends_with(".tmp"))
        << "left over: " << path;
  }
}

TEST(UnchangedLock, AForcedRunThatChangesNothingLeavesTheLockFileAsItWas) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  const std::string bytes = project.Read(kLock);
  const FileIdentity before = IdentityOf(project, kLock);

  RunResult forced = project.Run({"generate", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_THAT(forced.out, ::testing::HasSubstr("Lock file unchanged (v1)"));
  const FileIdentity after = IdentityOf(project, kLock);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mtime_ns, before.mtime_ns);
  EXPECT_EQ(project.Read(kLock), bytes);
  ExpectNothingLeftOver(project);
}

// Whatever would make the lock on disk differ from the one written is
// replaced as before: other bytes, another mode, a link.
TEST(UnchangedLock, ALockThatIsNotTheWrittenFileIsReplaced) {
  struct Case {
    std::string name;
    std::function<void(const Project&)> change;
  };
  const Case cases[] = {
      {"a line break added at the end",
       [](const Project& project) { project.Write({{std::string(kLock), project.Read(kLock) + "\n"}}); }},
      {"mode 0600",
       [](const Project& project) { fs::permissions(project.path() + "/" + std::string(kLock), fs::perms(0600)); }},
      {"a link to a copy",
       [](const Project& project) {
         project.Write({{"elsewhere.json", project.Read(kLock)}});
         project.Remove(kLock);
         fs::create_symlink(project.path() + "/elsewhere.json", project.path() + "/" + std::string(kLock));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project(BlogProject());
    ASSERT_EQ(project.Run({"generate"}).status, 0);
    const std::string bytes = project.Read(kLock);
    c.change(project);

    RunResult forced = project.Run({"generate", "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(project.Read(kLock), bytes);
    const FileIdentity after = IdentityOf(project, kLock);
    EXPECT_EQ(after.mode, 0644);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(project.path() + "/" + std::string(kLock))));
    ExpectNothingLeftOver(project);
  }
}

// The other outputs that come out the same keep their files too: a run
// that adds one property rewrites the schema's own outputs, not the editor
// and rules files; a forced run over unchanged schemas not schemas.json.
TEST(UnchangedLock, OutputsThatComeOutTheSameKeepTheirFiles) {
  Project project(BlogProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);
  std::vector<std::string> editor_files;
  std::string schemas_json;
  for (const auto& [path, content] : project.Files()) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (name == "schemas.json") schemas_json = path;
    if (name == "plivex-schema.json" || name == "rules.md" || name == "plivex.mdc" || name == "settings.json") {
      editor_files.push_back(path);
    }
  }
  ASSERT_FALSE(schemas_json.empty());
  ASSERT_GE(editor_files.size(), 3U);
  const auto identities = [&](const std::vector<std::string>& paths) {
    std::vector<std::int64_t> out;
    for (const std::string& path : paths) {
      const FileIdentity identity = IdentityOf(project, path);
      out.insert(out.end(), {static_cast<std::int64_t>(identity.inode), identity.mtime_ns});
    }
    return out;
  };

  const std::vector<std::int64_t> editor_before = identities(editor_files);
  project.Write({{"schemas/Note.yaml", project.Read("schemas/Note.yaml") + "  remark:\n    type: String\n"}});
  RunResult edit = project.Run({"generate"});
  ASSERT_EQ(edit.status, 0) << edit.err;
  EXPECT_THAT(project.Read(schemas_json), ::testing::HasSubstr("remark"));
  EXPECT_EQ(identities(editor_files), editor_before);

  const std::vector<std::int64_t> schemas_json_before = identities({schemas_json});
  RunResult forced = project.Run({"generate", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(identities({schemas_json}), schemas_json_before);
  EXPECT_EQ(identities(editor_files), editor_before);
}

// ---- killed runs -------------------------------------------------------

constexpr int kSchemas = 200;

testing::FileTree ChainSchemas(int count) {
  testing::FileTree files = {{"plivex.yaml", kStableConfig}};
  for (int i = 0; i < count; ++i) {
    std::string text = fmt::format("properties:\n  title:\n    type: String\n    length: {}\n", 50 + i % 7);
    if (i > 0) text += fmt::format("  parent:\n    type: Association\n    relation: ManyToOne\n    target: S{:03}\n", i - 1);
    files[fmt::format("schemas/S{:03}.yaml", i)] = text;
  }
  return files;
}

// The project's files without the generate lock, which every run takes.
testing::FileTree Comparable(const Project& project) {
  testing::FileTree files = project.Files();
  files.erase(".plivex/.generate.lock");
  return files;
}

bool HasEntryStartingWith(const std::string& dir, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) return true;
  }
  return false;
}

std::size_t StagedEntries(const std::string& project_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(project_dir + "/database", ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(".migrations.plivex-new-")) continue;
    std::size_t count = 0;
    for (fs::directory_iterator inner(it->path(), ec), none; !ec && inner != none; inner.increment(ec)) ++count;
    return count;
  }
  return 0;
}

// The journal has announced the new lock: the run is past its commit point.
bool LockAnnounced(const std::string& project_dir) {
  std::ifstream in(project_dir + "/.plivex/generate-journal.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const std::regex kAnnounced(R"re("lockAfter": "[0-9a-f]{32}")re");
  return std::regex_search(text, kAnnounced);
}

// A forced run over unchanged schemas builds every migration anew and keeps
// the lock's bytes. Killed at any point, the next run must leave what an
// uninterrupted one leaves, with the lock file never rewritten.
TEST(UnchangedLock, AKilledRunThatKeepsTheLockEndsAsAnUninterruptedOne) {
  const std::vector<std::string> args = {"generate", "--force"};
  Project reference(ChainSchemas(kSchemas));
  ASSERT_EQ(reference.Run({"generate"}).status, 0);
  const testing::FileTree start = reference.Files();
  RunResult uninterrupted = reference.Run(args);
  ASSERT_EQ(uninterrupted.status, 0) << uninterrupted.err;
  const testing::FileTree after = Comparable(reference);

  const Phase phases[] = {
      {"half of the new set written", [](const std::string& dir) { return StagedEntries(dir) > kSchemas / 2; }},
      {"old set set aside",
       [](const std::string& dir) { return HasEntryStartingWith(dir + "/database", ".migrations.plivex-old-"); }},
      {"lock announced", LockAnnounced},
  };
  int killed = 0;
  for (const Phase& phase : phases) {
    SCOPED_TRACE("killed at: " + phase.name);
    Project project(start);
    const FileIdentity lock_before = IdentityOf(project, kLock);
    if (RunKilledAt(project, args, phase)) ++killed;

    RunResult next = project.Run(args);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Difference(Comparable(project), after), "");
    const FileIdentity lock_after = IdentityOf(project, kLock);
    EXPECT_EQ(lock_after.inode, lock_before.inode);
    EXPECT_EQ(lock_after.mtime_ns, lock_before.mtime_ns);
  }
  // A phase reached just before the run ends may see it end on its own.
  EXPECT_GE(killed, 2) << "most rounds should end in a kill";
}

}  // namespace
}  // namespace plivex::e2e
