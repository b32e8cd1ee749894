// What the service keeps between calls, and that a change behind its back
// still shows at the next call: the schemas, told unchanged by the kernel,
// and what was read of the lock's numbered copies.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lock/lock_file.h"
#include "project/load.h"
#include "project/service/service.h"
#include "project/service/test_service.h"
#include "schema/loader.h"
#include "testing/testing.h"

namespace plivex::project {
namespace {

using plivex::testing::TempDir;
using test::Describe;
using test::ServiceFor;

// A project with a group folder, an empty folder, and a package in its
// short form, whose own configuration names its schemas folder.
const plivex::testing::FileTree kWatchedProject = {
    {"plivex.yaml", "schemasDir: ./schemas\npackages:\n  - path: ./pkg\n"},
    {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"},
    {"schemas/blog/Post.yaml", "properties:\n  title:\n    type: String\n"},
    {"schemas/Status.yaml", "kind: enum\nvalues: [draft, published]\n"},
    {"pkg/plivex.yaml", "schemasDir: ./schemas\n"},
    {"pkg/schemas/Account.yaml", "properties:\n  iban:\n    type: String\n"},
    {"pkg/more/Invoice.yaml", "properties:\n  total:\n    type: Int\n"},
};

// Each round takes the counter of walks, makes one change, loads, and compares the state both with
// a written expectation and with a load that bypasses the service. The rounds share one directory
// and one service, so their order matters: the nick written in the first round is still there as
// Member: nick after the rename.
TEST(ProjectServiceWatch, LoadsLookAtNoFileUntilOneChangesAndThenSeeTheChange) {
  TempDir dir;
  dir.Write(kWatchedProject);
  // Made by hand because a file tree lists files only. It holds no schema, yet must be watched for
  // the later round that puts Tag.yaml into it.
  ASSERT_EQ(::mkdir(dir.Join("schemas/empty").c_str(), 0755), 0);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);

  // What a load from scratch makes of the files as they are now.
  const auto fresh = [&]() -> Result<schema::SchemaCollection> {
    Result<std::vector<config::ResolvedPackage>> packages = service->config().ResolvePackages(dir.path());
    if (!packages) return Fail(packages.error());
    return schema::LoadAllSchemas(service->config().schemas_dir, PackageSources(*packages), {});
  };
  // The first load watches the folders it read from then on; the one
  // after it looks once more, since they were not watched while read.
  // From then on, loads look at no file.
  const auto settle_and_stay_quiet = [&] {
    ASSERT_TRUE(service->Load().has_value());
    ASSERT_TRUE(service->Load().has_value());
    // Taken after the two settling loads, whose walks are allowed. The three loads that follow
    // must leave the number exactly as it is.
    const std::uint64_t walks = service->Walks();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(service->Load().has_value());
    EXPECT_EQ(service->Walks(), walks) << "a load looked at the files, though none changed";
  };
  settle_and_stay_quiet();

  const std::string user = dir.Join("schemas/User.yaml");
  struct Change {
    std::string name;
    std::function<void()> apply;
    std::string want;  // Describe of the state, for the reader of a failure
    // True even where the schemas come out the same, as for a new empty folder: a load cannot know
    // that without looking. Only the last change sets it to false.
    bool looks = true;  // the next load looks at the files
  };
  const Change changes[] = {
      {"a file rewritten in place at the same size, its time set back",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(user.c_str(), &before), 0);
         // As long as the text it replaces, 37 bytes, because nick and name both have four
         // letters. Opening without O_TRUNC and writing at offset 0 also keeps the same inode.
         const std::string text = "properties:\n  nick:\n    type: String\n";
         const int fd = ::open(user.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
         ::close(fd);
         // Access time first, then modification time, as utimensat expects. With both put back,
         // size and modification time no longer tell the edit; the change time still moves, as it
         // cannot be set this way.
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, user.c_str(), times, 0), 0);
       },
       "Account: iban\nPost: title\nStatus:\nUser: nick\n"},
      {"a file added to a folder empty until now",
       [&] { dir.Write({{"schemas/empty/Tag.yaml", "properties:\n  label:\n    type: String\n"}}); },
       "Account: iban\nPost: title\nStatus:\nTag: label\nUser: nick\n"},
      {"a file renamed", [&] { ASSERT_EQ(std::rename(user.c_str(), dir.Join("schemas/Member.yaml").c_str()), 0); },
       "Account: iban\nMember: nick\nPost: title\nStatus:\nTag: label\n"},
      {"a file removed", [&] { ASSERT_EQ(std::remove(dir.Join("schemas/Status.yaml").c_str()), 0); },
       "Account: iban\nMember: nick\nPost: title\nTag: label\n"},
      {"a folder made", [&] { ASSERT_EQ(::mkdir(dir.Join("schemas/shop").c_str(), 0755), 0); },
       "Account: iban\nMember: nick\nPost: title\nTag: label\n"},
      {"a file written into it", [&] { dir.Write({{"schemas/shop/Order.yaml", "properties: {}\n"}}); },
       "Account: iban\nMember: nick\nOrder:\nPost: title\nTag: label\n"},
      {"a group folder renamed",
       [&] { ASSERT_EQ(std::rename(dir.Join("schemas/blog").c_str(), dir.Join("schemas/news").c_str()), 0); },
       "Account: iban\nMember: nick\nOrder:\nPost: title\nTag: label\n"},
      {"a file of the renamed folder edited",
       [&] { dir.Write({{"schemas/news/Post.yaml", "properties:\n  body:\n    type: Text\n"}}); },
       "Account: iban\nMember: nick\nOrder:\nPost: body\nTag: label\n"},
      {"the package's configuration names another folder",
       [&] { dir.Write({{"pkg/plivex.yaml", "schemasDir: ./more\n"}}); },
       "Invoice: total\nMember: nick\nOrder:\nPost: body\nTag: label\n"},
      {"a file of that folder edited",
       [&] { dir.Write({{"pkg/more/Invoice.yaml", "properties:\n  due:\n    type: Date\n"}}); },
       "Invoice: due\nMember: nick\nOrder:\nPost: body\nTag: label\n"},
      {"the schemas folder replaced by another",
       [&] {
         // Moved away rather than deleted, so the files read until now live on under old-schemas,
         // where the last change edits one. The new folder takes over the same path, so a watch
         // that stayed with the old one would miss it. Invoice stays in the result because the
         // package lies outside schemas.
         ASSERT_EQ(std::rename(dir.Join("schemas").c_str(), dir.Join("old-schemas").c_str()), 0);
         dir.Write({{"schemas/Only.yaml", "properties: {}\n"}});
       },
       "Invoice: due\nOnly:\n"},
      {"a file of the new folder edited", [&] { dir.Write({{"schemas/Only.yaml", "properties:\n  a:\n    type: Int\n"}}); },
       "Invoice: due\nOnly: a\n"},
      {"a file of the old folder edited, which is no longer read",
       [&] { dir.Write({{"old-schemas/Member.yaml", "properties: {}\n"}}); }, "Invoice: due\nOnly: a\n", false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The round before ended quiet, so a rise from here on belongs to this change alone.
    const std::uint64_t walks = service->Walks();
    change.apply();
    Result<StatePtr> state = service->Load();
    ASSERT_TRUE(state.has_value()) << state.error().message();
    // Read after the change and straight from the files. It must not move the walks of the
    // service, or the check for the change that needs no look would fail.
    Result<schema::SchemaCollection> expected = fresh();
    ASSERT_TRUE(expected.has_value()) << expected.error().message();
    EXPECT_EQ(Describe(**state), change.want);
    // Describe prints names only, so a property whose type alone differed would look right above;
    // the collections are therefore compared as well.
    EXPECT_TRUE((*state)->schemas() == *expected);
    if (change.looks) {
      EXPECT_GT(service->Walks(), walks) << "the change was not looked at";
    } else {
      EXPECT_EQ(service->Walks(), walks) << "a change the state does not depend on was looked at";
    }
    // Lets folders that came in with this change be watched before the next one, which may edit a
    // file in them, as with shop, news and more.
    settle_and_stay_quiet();
  }
}

// A numbered copy as the generator writes it: version, time and changes.
lock::LockFile Copy(std::int64_t version, std::string timestamp, std::vector<std::string> schemas) {
  // Both arguments are taken by value and moved on. Each name becomes an added change, whatever
  // came before it, which is enough since Versions prints no action.
  lock::LockFile copy{.version = version, .timestamp = std::move(timestamp)};
  for (std::string& name : schemas) {
    copy.changes.push_back(lock::SchemaChange{.action = std::string(lock::kSchemaAdded), .schema = std::move(name)});
  }
  return copy;
}

// One line for each version, such as "1 2024-05-01T10:00:00Z: User Post". A failure becomes text
// too, so a single string comparison covers either outcome.
std::string Versions(const Result<std::vector<VersionChanges>>& versions) {
  if (!versions) return "error: " + versions.error().message();
  std::string out;
  for (const VersionChanges& version : *versions) {
    out += std::to_string(version.version) + " " + version.timestamp + ":";
    for (const lock::SchemaChange& change : version.changes) out += " " + change.schema;
    out += "\n";
  }
  return out;
}

TEST(ProjectServiceWatch, HistoryReadsACopyOnceAndNeverAnswersForAFileNoLongerThere) {
  TempDir dir;
  dir.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/User.yaml", "properties: {}\n"}});
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  const std::string lock_path = dir.Join(".plivex/lock.json");
  ASSERT_TRUE(lock::WriteVersion(lock_path, Copy(1, "2024-05-01T10:00:00Z", {"User", "Post"})).has_value());
  ASSERT_TRUE(lock::WriteVersion(lock_path, Copy(2, "2024-05-02T10:00:00Z", {"Tag"})).has_value());
  ASSERT_TRUE(lock::WriteVersion(lock_path, Copy(3, "2024-05-03T10:00:00Z", {"User"})).has_value());
  const std::string three = "1 2024-05-01T10:00:00Z: User Post\n2 2024-05-02T10:00:00Z: Tag\n"
                            "3 2024-05-03T10:00:00Z: User\n";
  EXPECT_EQ(Versions(service->History()), three);
  // One read for each of the three copies, as nothing was kept before the first call.
  EXPECT_EQ(service->VersionReads(), 3u);
  // A copy is trusted by its stamp once its change time lies a few seconds
  // back (the file system's clock ticks that coarsely at worst); until
  // then it is read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  EXPECT_EQ(Versions(service->History()), three);
  // Taken after one more call, since copies first read while their stamps were too young may be
  // read again in it. No fixed number is expected here, only that the count then stands still.
  const std::uint64_t settled = service->VersionReads();
  EXPECT_EQ(Versions(service->History()), three);
  // Answered from the same kept copies: version 1 loses Post, and version 2, which holds only Tag,
  // drops out.
  EXPECT_EQ(Versions(service->SchemaHistory("User")),
            "1 2024-05-01T10:00:00Z: User\n3 2024-05-03T10:00:00Z: User\n");
  EXPECT_EQ(service->VersionReads(), settled) << "a copy read before was read again";

  struct Change {
    std::string name;
    std::function<void()> apply;
    std::string want;
  };
  const Change changes[] = {
      {"a copy added", [&] { ASSERT_TRUE(lock::WriteVersion(lock_path, Copy(4, "2024-05-04T10:00:00Z", {"Tag"})).has_value()); },
       three + "4 2024-05-04T10:00:00Z: Tag\n"},
      {"a copy removed", [&] { ASSERT_EQ(std::remove(dir.Join(".plivex/versions/v2.json").c_str()), 0); },
       "1 2024-05-01T10:00:00Z: User Post\n3 2024-05-03T10:00:00Z: User\n4 2024-05-04T10:00:00Z: Tag\n"},
      {"the history begun again, as a reset does",
       [&] {
         // v2.json is missing from the list because the change before removed it.
         for (const char* name : {"v1.json", "v3.json", "v4.json"}) {
           ASSERT_EQ(std::remove(dir.Join(std::string(".plivex/versions/") + name).c_str()), 0);
         }
         // The new copy reuses the name v1.json, so an answer kept by name or version alone would
         // still show User Post.
         ASSERT_TRUE(lock::WriteVersion(lock_path, Copy(1, "2024-06-01T10:00:00Z", {"Only"})).has_value());
       },
       "1 2024-06-01T10:00:00Z: Only\n"},
      {"a copy that does not parse",
       [&] { dir.Write({{".plivex/versions/v2.json", "{\"version\": 2, \"changes\": [\n"}}); }, "error"},
  };
  // Nothing waits between a change and the call after it, so even a copy written a moment ago must
  // show at once.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    const std::string got = Versions(service->History());
    // A marker, not the full text: the message must name the failing file, while the parser's own
    // words after it are left open.
    if (change.want == "error") {
      EXPECT_TRUE(got.starts_with("error: reading " + dir.Join(".plivex/versions/v2.json") + ": ")) << got;
    } else {
      EXPECT_EQ(got, change.want);
    }
  }
}

}  // namespace
}  // namespace plivex::project
