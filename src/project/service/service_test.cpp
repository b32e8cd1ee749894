/*
 * Runs a ProjectService on real files: a test writes a small project into a temporary directory,
 * makes a service on it, and compares its answers with fixed values or with a fresh
 * schema::LoadAllSchemas. Changes to the project are made straight on disk, as an editor would, or
 * through the service's own Create, Replace and Delete. Describe turns a state into text, one line
 * per schema with its property names, so that whole states can be compared at once. Tables of
 * changes and calls run in order on one directory, so a row starts from what the rows above it
 * left. Whether a test still holds a StatePtr during the next load matters, because the service
 * may take over the records of a state nobody holds.
 */
#include "project/service/service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "project/load.h"
#include "schema/loader.h"
#include "project/service/test_service.h"
#include "testing/testing.h"

namespace plivex::project {
namespace {

using plivex::testing::TempDir;
using test::Describe;
using test::ServiceFor;

// The base tree of the tests that need no package or partial. Post lies in a subdirectory, which
// makes "blog" its group, and its association targets User, so a test that removes or renames
// User's file would leave that target dangling.
const plivex::testing::FileTree kProject = {
    {"plivex.yaml", "schemasDir: ./schemas\n"},
    {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"},
    {"schemas/blog/Post.yaml",
     "properties:\n  title:\n    type: String\n  author:\n    type: Association\n    relation: ManyToOne\n"
     "    target: User\n"},
    {"schemas/Status.yaml", "kind: enum\nvalues: [draft, published]\n"},
};

// Success or the error, whatever the call gave.
template <typename T>
Status Done(const Result<T>& result) {
  // Dropping the value lets Create and Replace, which answer with a SavedSchema, stand in one
  // table of std::function<Status()> beside Delete, which answers with a bare Status.
  if (!result) return Fail(result.error());
  return {};
}

// Sets a file's modification time, so that a rewrite can keep the old one.
void SetMtime(const std::string& path, const struct stat& from) {
  // The access time is put back along with the modification time. The inode's change time cannot
  // be set this way: the kernel moves it to the present on this very call, and that is what the
  // rewrite cases below leave for the service to notice.
  const struct timespec times[2] = {from.st_atim, from.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A single service lives through the whole table, so each load has an earlier state it could
// wrongly answer from. The expected text of a row therefore names every schema, not just the
// changed one.
TEST(ProjectService, LoadSeesEveryChangeOnDiskAndReusesAnUnchangedProject) {
  TempDir dir;
  dir.Write(kProject);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  Result<StatePtr> first = service->Load();
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(Describe(**first), "Post: title author\nStatus:\nUser: name\n");
  // Nothing changed: the same state, nothing parsed again.
  Result<StatePtr> again = service->Load();
  ASSERT_TRUE(again.has_value());
  // Comparing addresses proves that the state was shared, since `first` still holds the old object
  // and a new one could not have been given the same address.
  EXPECT_EQ(again->get(), first->get());

  // One edit of the project and what Describe must give for the load right after it.
  struct Change {
    std::string name;
    std::function<void()> apply;
    std::string want;
  };
  const std::string user = dir.Join("schemas/User.yaml");
  // The field names email, phone, mobil and pager all have five letters, so these versions of
  // User.yaml are all 37 bytes long and the size never gives a rewrite away. Rows build on each
  // other: "pager" stays User's field from the fourth row to the last. In the last row User.yaml
  // is not touched at all, yet User must gain "age" from the partial, which gets no line of its
  // own.
  const Change changes[] = {
      {"a file edited", [&] { dir.Write({{"schemas/User.yaml", "properties:\n  email:\n    type: Email\n"}}); },
       "Post: title author\nStatus:\nUser: email\n"},
      {"a file of the same size and time, replaced by another (a new inode)",
       [&] {
         // The times are taken before the file is replaced, as afterwards the old ones are gone.
         struct stat before {};
         ASSERT_EQ(::stat(user.c_str(), &before), 0);
         // Written under another name first, so that the rename puts a different inode at
         // User.yaml's path instead of new bytes into the old one.
         dir.Write({{"schemas/next.tmp", "properties:\n  phone:\n    type: Email\n"}});
         EXPECT_EQ(std::rename(dir.Join("schemas/next.tmp").c_str(), user.c_str()), 0);
         // With size and modification time equal to the old file's, only the inode and the change
         // time still tell the two apart.
         SetMtime(user, before);
       },
       "Post: title author\nStatus:\nUser: phone\n"},
      {"a file of the same size rewritten in place with another time",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(user.c_str(), &before), 0);
         dir.Write({{"schemas/User.yaml", "properties:\n  mobil:\n    type: Email\n"}});
         struct stat later = before;
         // Five whole seconds make the modification time differ for certain, however coarse the
         // file system's clock is.
         later.st_mtim.tv_sec += 5;
         SetMtime(user, later);
       },
       "Post: title author\nStatus:\nUser: mobil\n"},
      {"a file of the same size rewritten in place with its old time set back",
       [&] {
         struct stat before {};
         ASSERT_EQ(::stat(user.c_str(), &before), 0);
         const std::string text = "properties:\n  pager:\n    type: Email\n";
         // Opened without O_TRUNC and overwritten from offset 0 with a text of equal length, so
         // that neither the inode nor the size changes at any moment.
         const int fd = ::open(user.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
         ::close(fd);
         // Now size, inode and modification time are all the old ones. What is left is the change
         // time, and where that falls in the same clock tick as the earlier write, the comparison
         // of bytes.
         SetMtime(user, before);
       },
       "Post: title author\nStatus:\nUser: pager\n"},
      {"a file added", [&] { dir.Write({{"schemas/blog/Tag.yaml", "properties: {}\n"}}); },
       "Post: title author\nStatus:\nTag:\nUser: pager\n"},
      {"a file removed", [&] { ASSERT_EQ(std::remove(dir.Join("schemas/Status.yaml").c_str()), 0); },
       "Post: title author\nTag:\nUser: pager\n"},
      {"a partial added to an unchanged target",
       [&] { dir.Write({{"schemas/UserExtra.yaml", "kind: partial\ntarget: User\nproperties:\n  age:\n    type: Int\n"}}); },
       "Post: title author\nTag:\nUser: pager age\n"},
  };
  // An ASSERT inside `apply` only returns from that lambda, so a change that failed shows up again
  // here as a state that differs; the trace names the row.
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    Result<StatePtr> state = service->Load();
    ASSERT_TRUE(state.has_value()) << state.error().message();
    EXPECT_EQ(Describe(**state), change.want);
  }
}

// A project with a package and every kind of file merging treats apart:
// partials of one target at two priorities, a package's partial of a
// project schema, a project partial of a package schema, an extend whose
// target is not loaded, and a pivot file as generate writes one.
const plivex::testing::FileTree kMergedProject = {
    {"plivex.yaml",
     "schemasDir: ./schemas\npackages:\n  - name: shared\n    schemasDir: ./pkg\n    lockFile: ./pkg-lock.json\n"},
    {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"},
    {"schemas/UserExtra.yaml",
     "kind: partial\ntarget: User\npriority: 10\nproperties:\n  age:\n    type: Int\n"},
    {"schemas/UserMore.yaml",
     "kind: extend\ntarget: User\npriority: 20\nproperties:\n  age:\n    type: String\n  nick:\n    type: String\n"},
    {"schemas/blog/Post.yaml",
     "properties:\n  title:\n    type: String\n  tags:\n    type: Association\n    relation: ManyToMany\n"
     "    target: Tag\n"},
    {"schemas/blog/Tag.yaml", "properties:\n  label:\n    type: String\n"},
    {"schemas/blog/PostTag.yaml",
     "# Auto-generated by plivex generate.\nkind: pivot\npivotFor: [Post, Tag]\n"},
    {"schemas/Status.yaml", "kind: enum\nvalues: [draft, published]\n"},
    {"schemas/Audit.yaml", "kind: extend\ntarget: Ledger\nproperties:\n  note:\n    type: String\n"},
    {"schemas/AccountPlus.yaml", "kind: partial\ntarget: Account\nproperties:\n  plan:\n    type: String\n"},
    {"pkg/Account.yaml", "properties:\n  iban:\n    type: String\n"},
    {"pkg/User.yaml", "kind: extend\ntarget: User\nproperties:\n  tenant:\n    type: String\n"},
};

// Checks the incremental load against the plain one: after every change the service must give the
// same state, or the same error, as reading all files from nothing. The rows carry no expected
// result for that reason, and a new row needs only a name and a change.
TEST(ProjectService, StateAfterEachChangeEqualsAFreshLoad) {
  TempDir dir;
  dir.Write(kMergedProject);
  // One service whose every state is let go before the next load, and one
  // whose last state a request still holds while the next is made.
  const std::unique_ptr<ProjectService> released = ServiceFor(dir);
  // The two services go through the same changes but reach the next state differently: `released`
  // may move records out of its last state, while `held` must leave that state as it is.
  const std::unique_ptr<ProjectService> held = ServiceFor(dir);
  Result<StatePtr> holding = held->Load();
  ASSERT_TRUE(holding.has_value()) << holding.error().message();
  ASSERT_TRUE(released->Load().has_value());

  // The returned closure owns its path and text, because the parameters are gone by the time the
  // row is applied. Only `dir` is borrowed, and it outlives the table.
  const auto write = [&](std::string path, std::string text) {
    return [&dir, path = std::move(path), text = std::move(text)] { dir.Write({{path, text}}); };
  };
  // The path is owned by the closure as in `write`; a file that is not there to remove is
  // reported, which catches rows put in the wrong order.
  const auto remove = [&](std::string path) {
    return [&dir, path = std::move(path)] { ASSERT_EQ(std::remove(dir.Join(path).c_str()), 0); };
  };
  // No expected state here: it is computed by the fresh load when the row runs.
  struct Change {
    std::string name;
    std::function<void()> apply;
  };
  // The order carries meaning. A partial comes and goes before its target is edited again, so
  // fields merged in earlier must not linger in Tag. While Post.yaml does not decode, Tag.yaml is
  // edited too; that load still fails, and the one after the mending must show both edits. Pairs
  // such as Ledger.yaml added and removed check that the state finds its way back.
  const Change changes[] = {
      {"a plain file edited", write("schemas/blog/Tag.yaml", "properties:\n  label:\n    type: Text\n")},
      {"a file of a package edited", write("pkg/Account.yaml", "properties:\n  bic:\n    type: String\n")},
      {"the target of partials edited", write("schemas/User.yaml", "properties:\n  email:\n    type: Email\n")},
      {"a partial edited",
       write("schemas/UserExtra.yaml", "kind: partial\ntarget: User\npriority: 30\nproperties:\n  nick:\n    type: Int\n")},
      {"a package's partial of a project schema edited",
       write("pkg/User.yaml", "kind: extend\ntarget: User\nproperties:\n  region:\n    type: String\n")},
      {"a partial removed", remove("schemas/UserMore.yaml")},
      {"a partial added to a plain schema",
       write("schemas/blog/TagMore.yaml", "kind: partial\ntarget: Tag\nproperties:\n  color:\n    type: String\n")},
      {"that target edited", write("schemas/blog/Tag.yaml", "properties:\n  label:\n    type: String\n")},
      {"the partial removed again", remove("schemas/blog/TagMore.yaml")},
      {"the extended schema edited after", write("schemas/blog/Tag.yaml", "properties:\n  slug:\n    type: String\n")},
      {"a plain file turned into a partial",
       write("schemas/Status.yaml", "kind: partial\ntarget: Tag\nproperties:\n  state:\n    type: String\n")},
      {"and back", write("schemas/Status.yaml", "kind: enum\nvalues: [draft]\n")},
      {"a file added", write("schemas/blog/Comment.yaml", "properties:\n  body:\n    type: Text\n")},
      {"a file removed", remove("schemas/blog/Comment.yaml")},
      {"the missing target of an extend added", write("schemas/Ledger.yaml", "properties:\n  total:\n    type: Int\n")},
      {"and removed", remove("schemas/Ledger.yaml")},
      {"a pivot file edited",
       write("schemas/blog/PostTag.yaml",
             "# Auto-generated by plivex generate.\nkind: pivot\npivotFor: [Post, Tag]\n"
             "properties:\n  rank:\n    type: Int\n")},
      {"a side of a pivot given a join table",
       write("schemas/blog/Post.yaml",
             "properties:\n  title:\n    type: String\n  tags:\n    type: Association\n    relation: ManyToMany\n"
             "    target: Tag\n    joinTable: post_labels\n")},
      {"a pivot file removed", remove("schemas/blog/PostTag.yaml")},
      {"a file that stops decoding", write("schemas/blog/Post.yaml", "nosuch: 1\n")},
      {"another file edited meanwhile", write("schemas/blog/Tag.yaml", "properties:\n  name:\n    type: String\n")},
      {"the file mended", write("schemas/blog/Post.yaml", "properties:\n  title:\n    type: Text\n")},
      {"a second file of a name", write("schemas/auth/user.yml", "properties: {}\n")},
      {"the second file gone", remove("schemas/auth/user.yml")},
      {"a project schema of a package schema's name", write("schemas/Account.yaml", "properties: {}\n")},
      {"that schema gone", remove("schemas/Account.yaml")},
      {"a partial without a target", write("schemas/AccountPlus.yaml", "kind: partial\nproperties: {}\n")},
      {"the target written", write("schemas/AccountPlus.yaml", "kind: partial\ntarget: Account\n")},
  };
  const std::string schemas_dir = released->config().schemas_dir;
  // Package paths in the configuration are relative, so they are resolved against the temporary
  // project and not the working directory, giving the fresh load the same directories the service
  // reads.
  Result<std::vector<config::ResolvedPackage>> packages = released->config().ResolvePackages(dir.path());
  ASSERT_TRUE(packages.has_value()) << packages.error().message();
  const std::vector<schema::PackageSource> sources = PackageSources(*packages);
  // A text taken while the state is current, to be compared once the service has loaded past it.
  std::string held_before = Describe(**holding);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    // Loaded once per change, before either service looks, so that both are measured against the
    // same result.
    Result<schema::SchemaCollection> fresh = schema::LoadAllSchemas(schemas_dir, sources, {});
    for (ProjectService* service : {released.get(), held.get()}) {
      SCOPED_TRACE(service == held.get() ? "the last state held" : "the last state let go");
      Result<StatePtr> state = service->Load();
      // Some rows are meant to break the project. Both services must then fail with the loader's
      // very message, and `holding` keeps the last state that did load, so the next good row still
      // tests taking over from it.
      if (!fresh) {
        ASSERT_FALSE(state.has_value());
        EXPECT_EQ(state.error().message(), fresh.error().message());
        continue;
      }
      ASSERT_TRUE(state.has_value()) << state.error().message();
      // Describe comes first for a readable difference; the comparison of whole records after it
      // covers what the text leaves out. Summaries are compared separately because a state may
      // reuse those of the state before, whereas the fresh ProjectState has to make its own.
      EXPECT_EQ(Describe(**state), Describe(ProjectState(*fresh)));
      EXPECT_TRUE((*state)->schemas() == *fresh);
      EXPECT_EQ((*state)->Summaries(), ProjectState(*fresh).Summaries());
      // The change is read once: the next look finds nothing new.
      Result<StatePtr> again = service->Load();
      ASSERT_TRUE(again.has_value());
      EXPECT_EQ(again->get(), state->get());
      // Only this service keeps its state beyond the loop body. For `released`, `state` and
      // `again` both end here, so nobody holds the last state when the next row loads.
      if (service == held.get()) {
        // What a request still holds stays as it was loaded.
        EXPECT_EQ(Describe(**holding), held_before);
        // The old state is let go only after the check that the load left it alone; from here on
        // the new one is the state held during the next row.
        holding = std::move(state);
        held_before = Describe(**holding);
      }
    }
  }
}

// Six readers with 15 rounds each run against ten rewrites of User.yaml, so looks at the files
// overlap with each other and with the changes.
TEST(ProjectService, ConcurrentCallsShareLooksAndSeeTheLastWrite) {
  TempDir dir;
  dir.Write(kProject);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  // Counted in an atomic, since all readers add to it, and judged once they have been joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        // A round in which List fails counts once and skips Get.
        if (!service->List() || !service->Get("User")) ++failures;
      }
    });
  }
  // Each text replaces the last whole, as an editor saves, so that no
  // reader meets half a file.
  for (int i = 0; i < 10; ++i) {
    // The temporary file lies in the schemas directory itself, so the rename stays within one file
    // system and is atomic. A reader may look while next.tmp is there, so the test also relies on
    // such a file not failing a load.
    dir.Write({{"schemas/next.tmp", fmt::format("properties:\n  field{}:\n    type: String\n", i)}});
    EXPECT_EQ(std::rename(dir.Join("schemas/next.tmp").c_str(), dir.Join("schemas/User.yaml").c_str()), 0);
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures.load(), 0);
  // A call made after the last write sees it, however the looks fell.
  Result<StatePtr> last = service->Load();
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(Describe(**last), "Post: title author\nStatus:\nUser: field9\n");
}

// Takes one service from a good state to a broken one and back, to show that the last good state
// is never answered in place of the error.
TEST(ProjectService, AFileThatStopsLoadingFailsUntilMended) {
  TempDir dir;
  dir.Write(kProject);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  ASSERT_TRUE(service->Load().has_value());
  dir.Write({{"schemas/User.yaml", "nosuch: 1\n"}});
  Result<StatePtr> broken = service->Load();
  ASSERT_FALSE(broken.has_value());
  EXPECT_THAT(broken.error().message(), ::testing::HasSubstr("User.yaml: parsing YAML: line 1: unknown field"));
  // A project that does not load is no fault of the caller's; the loader's
  // error stays its cause.
  EXPECT_EQ(broken.error().kind(), ErrorKind::kInternal);
  EXPECT_NE(broken.error().cause(), nullptr);
  // Nothing changed since the failure, and still the load must fail: an unchanged directory may
  // not bring back the state from before the broken text.
  EXPECT_FALSE(service->Load().has_value());
  dir.Write({{"schemas/User.yaml", "properties: {}\n"}});
  Result<StatePtr> mended = service->Load();
  ASSERT_TRUE(mended.has_value()) << mended.error().message();
  EXPECT_EQ(Describe(**mended), "Post: title author\nStatus:\nUser:\n");
}

TEST(ProjectService, ListsAndGetsSchemas) {
  TempDir dir;
  dir.Write(kProject);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  // No Load comes first: List and Get load the project by themselves.
  Result<std::vector<SchemaSummary>> list = service->List();
  ASSERT_TRUE(list.has_value()) << list.error().message();
  std::vector<std::string> rows;
  for (const SchemaSummary& s : *list) {
    // The "-" for an empty group is put in by this line, while the "-" in the table column of
    // Status comes from the summary itself. The three numbers are properties, associations and
    // values: Post gives 2/1/0 because its association `author` counts as a property too. The
    // empty group sorts before "blog", so Status and User precede Post.
    rows.push_back(fmt::format("{} {} {} {} {}/{}/{} {}", s.name, s.kind, s.group.empty() ? "-" : s.group, s.table,
                               s.property_count, s.association_count, s.value_count, s.file_path));
  }
  EXPECT_THAT(rows, ::testing::ElementsAre("Status enum - - 0/0/2 Status.yaml", "User object - users 1/0/0 User.yaml",
                                           "Post object blog posts 2/1/0 blog/Post.yaml"));

  Result<SchemaView> user = service->Get("User");
  ASSERT_TRUE(user.has_value());
  // The text must be the file's exact bytes, not the record written out again.
  EXPECT_EQ(user->text, kProject.at("schemas/User.yaml"));
  EXPECT_EQ(user->schema->name, "User");
  Result<SchemaView> missing = service->Get("Nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::kNotFound);
  EXPECT_EQ(missing.error().message(), "schema \"Nope\" not found");
}

// The GUI sees the schemas the loader loads: a folder linked to a folder
// inside the project (the working directory) lists and reads like any
// other, and one linked out of it fails the load naming the link.
TEST(ProjectService, FollowsAFolderLinkAsTheLoaderDoes) {
  TempDir dir;
  dir.Write(kProject);
  dir.Write({{"models/shared/Tag.yaml", "properties:\n  label:\n    type: String\n"}});
  TempDir outside;
  outside.Write({{"Secret.yaml", "properties: {}\n"}});
  // A relative link target is taken from the directory the link lies in, so this leads from
  // schemas/ to models/shared in the same project.
  ASSERT_EQ(::symlink("../models/shared", dir.Join("schemas/shared").c_str()), 0);
  char buffer[4096];
  // The working directory belongs to the whole process, so it is remembered here and restored at
  // the end for the tests that run after this one.
  const std::string previous = ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  // The loader takes the working directory as the project's boundary when it follows links, which
  // is why the test has to stand inside the temporary project.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);

  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  Result<std::vector<SchemaSummary>> list = service->List();
  // The service's answers are checked with EXPECT and an `if` around their use, because an ASSERT
  // would return at once and leave the process in the temporary directory.
  EXPECT_TRUE(list.has_value()) << list.error().message();
  std::vector<std::string> rows;
  if (list) {
    for (const SchemaSummary& s : *list) rows.push_back(fmt::format("{} {} {}", s.name, s.group, s.file_path));
  }
  // Group and path follow the link's name below schemas/, not the place under models/ it leads to.
  EXPECT_THAT(rows, ::testing::Contains("Tag shared shared/Tag.yaml"));
  Result<SchemaView> tag = service->Get("Tag");
  EXPECT_TRUE(tag.has_value()) << tag.error().message();
  if (tag) {
    EXPECT_EQ(tag->text, "properties:\n  label:\n    type: String\n");
  }

  // One link out of the project fails the whole list, although every other schema, Tag included,
  // could still be read.
  ASSERT_EQ(::symlink(outside.path().c_str(), dir.Join("schemas/away").c_str()), 0);
  Result<std::vector<SchemaSummary>> refused = service->List();
  EXPECT_FALSE(refused.has_value());
  if (!refused) {
    EXPECT_THAT(refused.error().message(),
                ::testing::HasSubstr(fmt::format("follow {}: it leads outside the project", dir.Join("schemas/away"))));
  }
  ASSERT_EQ(::chdir(previous.c_str()), 0);
}

// Covers both halves of a refusal: the error the caller gets, and that the files on disk are left
// as they were.
TEST(ProjectService, SavesOnlyTextsTheNextLoadTakes) {
  TempDir dir;
  dir.Write(kProject);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  const std::string schemas = dir.Join("schemas");
  // One call on the service with its expected outcome; an empty message, not the kind, marks a
  // call that must succeed.
  struct Case {
    std::string name;
    std::function<Status()> call;
    ErrorKind kind;  // kOther: it succeeds
    std::string message;
  };
  // Later rows need the earlier ones: the second create of Tag meets the file made by the first,
  // and the second delete of Status finds it gone. Creating over the same path is kExists, whereas
  // a Post in the top directory would be a new file with a name that blog/Post.yaml already holds,
  // and so is refused as kInvalid.
  const Case cases[] = {
      {"create", [&] { return Done(service->Create("Tag", "blog", "properties: {}\n")); },
       ErrorKind::kOther, ""},
      {"create over a file", [&] { return Done(service->Create("Tag", "blog", "properties: {}\n")); },
       ErrorKind::kExists, "schema \"Tag\" already exists"},
      {"create outside", [&] { return Done(service->Create("Evil", "../..", "properties: {}\n")); },
       ErrorKind::kInvalid, "invalid group \"../..\": the file must lie inside the schemas directory"},
      {"create a bad name", [&] { return Done(service->Create("../x", "", "properties: {}\n")); },
       ErrorKind::kInvalid, "invalid schema name \"../x\""},
      {"create a second of a name",
       [&] { return Done(service->Create("Post", "", "properties: {}\n")); },
       ErrorKind::kInvalid, "duplicate schema name \"Post\": " + schemas + "/blog/Post.yaml and " + schemas + "/Post.yaml"},
      {"replace", [&] { return Done(service->Replace("User", "properties: {}\n")); },
       ErrorKind::kOther, ""},
      {"replace with broken text",
       [&] { return Done(service->Replace("User", "properties: [\n")); },
       ErrorKind::kInvalid, "parsing YAML: yaml: line 2: did not find expected node content"},
      {"replace a missing one", [&] { return Done(service->Replace("Nope", "properties: {}\n")); },
       ErrorKind::kNotFound, "schema \"Nope\" not found"},
      {"delete", [&] { return service->Delete("Status"); }, ErrorKind::kOther, ""},
      {"delete again", [&] { return service->Delete("Status"); }, ErrorKind::kNotFound, "schema \"Status\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Status status = c.call();
    if (c.message.empty()) {
      EXPECT_TRUE(status.has_value()) << status.error().message();
      continue;
    }
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().kind(), c.kind);
    EXPECT_EQ(status.error().message(), c.message);
  }
  EXPECT_EQ(dir.Read("schemas/blog/Tag.yaml"), "properties: {}\n");
  // Still the text of the one good Replace: the broken text sent after it was refused before
  // anything was written.
  EXPECT_EQ(dir.Read("schemas/User.yaml"), "properties: {}\n");
  EXPECT_FALSE(dir.Exists("schemas/Status.yaml"));
  // The refused second Post must not have left a file behind, as that would make every later load
  // fail on the duplicate name.
  EXPECT_FALSE(dir.Exists("schemas/Post.yaml"));
}

TEST(ProjectService, ValidatesASubmittedTextAmongTheLoadedSchemas) {
  TempDir dir;
  dir.Write(kProject);
  const std::unique_ptr<ProjectService> service = ServiceFor(dir);
  Result<StatePtr> state = service->Load();
  ASSERT_TRUE(state.has_value());
  struct Case {
    std::string text;
    std::string name;
    std::vector<std::string> findings;
  };
  // Note is not in the project, so both texts are checked as an additional schema. They differ
  // only in the target: User is loaded and gives no finding, Ghost is not and gives one.
  const Case cases[] = {
      {"properties:\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: User\n", "Note", {}},
      {"properties:\n  owner:\n    type: Association\n    relation: ManyToOne\n    target: Ghost\n", "Note",
       {"[Note.owner] target \"Ghost\" not found"}},
  };
  for (const Case& c : cases) {
    // A finding is part of a successful answer, so the call must succeed for the Ghost text as
    // well.
    Result<TextValidation> checked = service->ValidateText(**state, c.text, c.name);
    ASSERT_TRUE(checked.has_value()) << checked.error().message();
    std::vector<std::string> findings;
    for (const validation::ValidationError& finding : checked->findings) findings.push_back(finding.String());
    EXPECT_EQ(findings, c.findings) << c.text;
    EXPECT_EQ(checked->checked.name, c.name);
  }
  // A text that does not decode has no schema to report findings on, so here the call itself
  // fails, with the kind that puts it down to the caller.
  Result<TextValidation> broken = service->ValidateText(**state, "properties: [\n", "");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), ErrorKind::kInvalid);
  // The loaded schemas stay as they were loaded.
  EXPECT_EQ(Describe(**state), "Post: title author\nStatus:\nUser: name\n");
}

}  // namespace
}  // namespace plivex::project
