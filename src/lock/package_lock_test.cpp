// Package locks: reading them, merging their snapshots into the host's
// previous snapshot, and the diff against the merged map.

#include "lock/package_lock.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/encode.h"
#include "lock/diff.h"
#include "lock/test_schemas.h"
#include "testing/testing.h"
#include "yaml/json_form.h"

namespace plivex::lock {
namespace {

using plivex::testing::TempDir;
using fixtures::Collection;
using fixtures::SchemaTexts;
using fixtures::Snapshot;

// Encodes the whole map as one JSON string, so that a case compares names, fields and their order
// at once. A failed encoding comes back as text starting with "error: ", which matches no expected
// value and shows the cause in the test output.
std::string Compact(const SnapshotMap& snapshots) {
  Result<json::Value> value = yaml::EncodeJson(snapshots);
  Result<std::string> text = value ? json::Encode(*value) : Fail(value.error());
  return text ? *text : "error: " + text.error().message();
}

TEST(ReadPackageLockTest, AMissingLockIsAnError) {
  TempDir dir;
  // The first path lies in a directory that does not exist, the second in one that does; both have
  // to give the same message and kind.
  for (const std::string& path : {dir.Join("pkg/.plivex/lock.json"), dir.Join("lock.json")}) {
    SCOPED_TRACE(path);
    Result<LockFile> lock = ReadPackageLock(path);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error().message(),
              "package lock file not found at " + path + "; run `plivex generate` in the package first");
    EXPECT_TRUE(lock.error().Is(ErrorKind::kNotFound));
  }
}

TEST(ReadPackageLockTest, ReadsTheLockOrWrapsItsError) {
  TempDir dir;
  // good.json has just the fields that the checks below need. bad.json is well-formed JSON whose
  // version has the wrong type, so it fails while being decoded into the LockFile.
  dir.Write({{"good.json", "{\"version\": 4, \"snapshot\": {\"A\": {\"name\": \"A\", \"kind\": \"object\"}}}"},
             {"bad.json", "{\"version\": true}"}});
  Result<LockFile> good = ReadPackageLock(dir.Join("good.json"));
  ASSERT_TRUE(good.has_value()) << good.error().message();
  EXPECT_EQ(good->version, 4);
  EXPECT_EQ(good->snapshot.at("A").kind, "object");

  Result<LockFile> bad = ReadPackageLock(dir.Join("bad.json"));
  ASSERT_FALSE(bad.has_value());
  // The first prefix is ReadPackageLock's; the rest is the error of Read, passed on whole behind
  // it.
  EXPECT_EQ(bad.error().message(),
            "reading package lock file: parsing lock file: json: cannot unmarshal bool into Go struct field "
            "LockFile.version of type int");
}

TEST(AbsorbPackageLocksTest, MergesPackageSnapshotsIntoTheHost) {
  // A host of nullopt becomes a null pointer in the call. The packages stand in merge order, and
  // want is the text Compact gives for the merged map.
  struct Case {
    std::string name;
    std::optional<SchemaTexts> host;
    std::vector<SchemaTexts> packages;
    std::string want;
  };
  // In the second case the host's displayName, tableName and permit policy vanish, because the
  // merge starts from the package's entry and takes just the missing properties from the held one:
  // p comes from the host, q turns from String to Text, and r is the package's own.
  const Case cases[] = {
      {"no host lock: the package's schemas as they are",
       std::nullopt,
       {{{"A", "properties:\n  a: {type: String}\n"}, {"B", "kind: enum\nvalues: [x]\n"}}},
       R"({"A":{"name":"A","kind":"object","properties":{"a":{"type":"String"}}},"B":{"name":"B","kind":"enum","values":["x"]}})"},
      {"a schema both hold: the package's fields, its properties and the host's others",
       SchemaTexts{{"A",
                    "connection: host\ndisplayName: Host\noptions: {tableName: host_a}\n"
                    "properties:\n  p: {type: String}\n  q: {type: String}\n"
                    "policies:\n  - permit: [read]\n"}},
       {{{"A",
          "connection: pkg\noptions: {softDelete: true}\n"
          "properties:\n  q: {type: Text}\n  r: {type: Int}\n"
          "policies:\n  - forbid: [delete]\n"}}},
       R"({"A":{"name":"A","kind":"object","connection":"pkg","properties":{"p":{"type":"String"},"q":{"type":"Text"},"r":{"type":"Int"}},"options":{"softDelete":true,"unique":[],"nestedSet":false},"policies":[{"effect":"forbid","actions":["delete"]}]}})"},
      {"a schema of two packages: the later one's fields win, properties add up",
       std::nullopt,
       {{{"A", "group: first\nproperties:\n  a: {type: String}\n  b: {type: String}\n"}},
        {{"A", "group: second\nproperties:\n  b: {type: Int}\n  c: {type: Int}\n"}}},
       R"({"A":{"name":"A","kind":"object","group":"second","properties":{"a":{"type":"String"},"b":{"type":"Int"},"c":{"type":"Int"}}}})"},
      {"host schemas no package holds stay; no packages gives a copy",
       SchemaTexts{{"H", "properties:\n  h: {type: String}\n"}},
       {},
       R"({"H":{"name":"H","kind":"object","properties":{"h":{"type":"String"}}}})"},
      {"nothing at all", std::nullopt, {}, "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty when the case has no host lock, which is a different input from a lock with an
    // empty map.
    std::optional<SnapshotMap> host;
    if (c.host) host = Snapshot(*c.host);
    std::vector<PackageLockInfo> packages;
    for (std::size_t i = 0; i < c.packages.size(); ++i) {
      packages.push_back(PackageLockInfo{.name = "pkg" + std::to_string(i), .snapshot = Snapshot(c.packages[i])});
    }
    // Copies taken before the call, so that the checks below can show that the merge left its
    // inputs as they were.
    const std::optional<SnapshotMap> host_before = host;
    const std::vector<PackageLockInfo> packages_before = packages;

    const SnapshotMap merged = AbsorbPackageLocks(host ? &*host : nullptr, packages);
    EXPECT_EQ(Compact(merged), c.want);
    EXPECT_EQ(host, host_before);
    for (std::size_t i = 0; i < packages.size(); ++i) EXPECT_EQ(packages[i].snapshot, packages_before[i].snapshot);
  }
}

// What a package lock records counts as generated for the host.
TEST(AbsorbPackageLocksTest, TheDiffAgainstTheMergedSnapshot) {
  // Invoice is the same here as in the collection below, while Tax still lacks region; that one
  // property is what the diff has to find.
  const SchemaTexts package_schemas = {
      {"Invoice",
       "properties:\n  total: {type: Decimal}\npolicies:\n  - permit: [read]\n    when: owner == $user.id\n"},
      {"Tax", "properties:\n  rate: {type: Float}\n"},
  };
  const SnapshotMap host_lock = Snapshot({{"Post", "properties:\n  title: {type: String}\n"}});
  const std::vector<PackageLockInfo> packages = {
      PackageLockInfo{.name = "billing", .snapshot = Snapshot(package_schemas), .schema_names = {"Invoice", "Tax"}}};
  // The merged map holds Post from the host, and Invoice and Tax from the package.
  const SnapshotMap previous = AbsorbPackageLocks(&host_lock, packages);

  schema::SchemaCollection collection = Collection({
      {"Post", "properties:\n  title: {type: String}\n"},
      {"Invoice",
       "properties:\n  total: {type: Decimal}\npolicies:\n  - permit: [read]\n    when: owner == $user.id\n"},
      {"Tax", "properties:\n  rate: {type: Float}\n  region: {type: String}\n"},
  });
  // The previous side knows all three schemas, so none counts as added and Tax.region is the
  // single change.
  const DiffResult result = DiffSnapshots(&previous, BuildSnapshot(collection), &collection);
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].action, kPropertyAdded);
  EXPECT_EQ(result.changes[0].schema, "Tax");
  EXPECT_EQ(result.changes[0].property, "region");
  EXPECT_TRUE(result.added_schemas.empty());

  // Without the package lock the package's schemas would be new.
  EXPECT_EQ(DiffSnapshots(&host_lock, BuildSnapshot(collection), &collection).added_schemas,
            (std::vector<std::string>{"Invoice", "Tax"}));
}

}  // namespace
}  // namespace plivex::lock
