/*
 * Runs the generator against temporary projects and checks what the history routes answer over
 * HTTP. Each test writes a project, starts a server on it, generates zero, one or two times, then
 * compares the replies. The server starts before the first run, so the answers must reflect lock
 * files written while it is already serving. Much of the checking sets one route against another,
 * such as a numbered copy against the current snapshot, which avoids fixing timestamps in the
 * expectations.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/decode.h"
#include "project/generate/generate.h"
#include "testing/testing.h"
#include "ui/test_server.h"

namespace plivex::ui {
namespace {

// Drops progress and warnings, so a run that only warns looks the same as a silent one; failure
// reaches the tests through the result's status.
class QuietReporter : public project::Reporter {
 public:
  void Progress(std::string_view) override {}
  void Warning(std::string_view) override {}
};

// The config path is relative and no project directory is passed. A failed ASSERT here returns
// from this helper only: the calling test is marked failed but carries on.
void Generate() {
  QuietReporter reporter;
  const project::GenerateResult result =
      project::Generate({.config_path = "plivex.yaml", .migrations_only = true}, reporter);
  ASSERT_TRUE(result.status.has_value()) << result.status.error().message();
}

// A wrong status or undecodable body does not stop the test. Bad JSON gives a default Value, so
// callers check is_object() or is_array() before reaching into it.
json::Value Body(const Reply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return json::Decode(reply.body).value_or(json::Value());
}

constexpr char kConfig[] =
    "schemasDir: ./schemas\n"
    "lockFilePath: .plivex/lock.json\n"
    "connections:\n"
    "  default:\n"
    "    driver: sqlite\n"
    "    migrations:\n"
    "      - type: laravel\n"
    "        path: database/migrations\n"
    "default: default\n";

TEST(History, NeverGeneratedProjectHasNoSnapshotAndNoHistory) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/Post.yaml", "properties: {}\n"}});
  TestServer server(project.path());
  // A missing lock file is an answer, not an error: the empty optional is written as null, while
  // both history routes give an empty array.
  EXPECT_EQ(server.Get("/api/snapshot").body, "null\n");
  EXPECT_EQ(server.Get("/api/history").body, "[]\n");
  EXPECT_EQ(server.Get("/api/history/Post").body, "[]\n");
}

TEST(History, TwoGenerateRunsGiveTwoVersions) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", kConfig},
                 {".gitignore", ".env.plivex\n"},
                 {"schemas/Post.yaml", "properties:\n  title:\n    type: String\n"},
                 {"schemas/User.yaml", "properties:\n  name:\n    type: String\n"}});
  TestServer server(project.path());
  Generate();
  project.Write({{"schemas/Post.yaml", "properties:\n  title:\n    type: String\n  body:\n    type: Text\n"},
                 {"schemas/Tag.yaml", "properties:\n  label:\n    type: String\n"}});
  Generate();

  const json::Value snapshot = Body(server.Get("/api/snapshot"));
  ASSERT_TRUE(snapshot.is_object());
  EXPECT_EQ(snapshot.Find("version")->as_int(), 2);
  EXPECT_TRUE(snapshot.Find("snapshot")->Find("Tag") != nullptr);

  const json::Value history = Body(server.Get("/api/history"));
  ASSERT_TRUE(history.is_array());
  // Must stop the test on failure, because the lines below index entries 0 and 1. Versions are
  // listed oldest first.
  ASSERT_EQ(history.as_array().size(), 2u);
  EXPECT_EQ(history.as_array()[0].Find("version")->as_int(), 1);
  EXPECT_EQ(history.as_array()[1].Find("version")->as_int(), 2);
  // Each version answers its number, time and changes; its snapshot only
  // when asked for by number.
  for (const json::Value& version : history.as_array()) {
    std::vector<std::string> keys;
    for (const json::Member& member : version.as_object()) keys.push_back(member.key);
    // ElementsAre fixes the order as well as the set of keys, so an added "snapshot" key would
    // fail here.
    EXPECT_THAT(keys, ::testing::ElementsAre("version", "timestamp", "changes"));
  }
  EXPECT_EQ(history.as_array()[0].Find("changes")->as_array()[0].Find("action")->as_string(), "initial");
  const json::Value first = Body(server.Get("/api/history?version=1"));
  EXPECT_EQ(first.Find("version")->as_int(), 1);
  EXPECT_TRUE(first.Find("snapshot")->Find("Post") != nullptr);
  EXPECT_TRUE(first.Find("snapshot")->Find("Tag") == nullptr);
  // The newest numbered copy must match the lock file byte for byte, not just in its version.
  EXPECT_EQ(server.Get("/api/history?version=2").body, server.Get("/api/snapshot").body);

  // Post changed in the second run only; the first run's changes name no
  // schema of their own.
  const json::Value post = Body(server.Get("/api/history/Post"));
  ASSERT_TRUE(post.is_array());
  ASSERT_EQ(post.as_array().size(), 1u);
  const json::Value& entry = post.as_array()[0];
  EXPECT_EQ(entry.as_object().begin()->key, "version");
  EXPECT_EQ(entry.Find("version")->as_int(), 2);
  EXPECT_EQ(entry.Find("timestamp")->as_string(), history.as_array()[1].Find("timestamp")->as_string());
  for (const json::Value& change : entry.Find("changes")->as_array()) {
    EXPECT_EQ(change.Find("schema")->as_string(), "Post");
  }
  // The loop above passes on an empty list, so this makes sure it checked something.
  EXPECT_FALSE(entry.Find("changes")->as_array().empty());
  // Schema names match case-sensitively, and an unknown name gives an empty list.
  EXPECT_EQ(server.Get("/api/history/post").body, "[]\n");
  EXPECT_EQ(Body(server.Get("/api/history/Tag")).as_array().size(), 1u);
}

TEST(History, AVersionAskedForByNumber) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", kConfig},
                 {".gitignore", ".env.plivex\n"},
                 {"schemas/Post.yaml", "properties:\n  title:\n    type: String\n"}});
  TestServer server(project.path());
  Generate();
  struct Case {
    std::string query;
    int status;
    std::string body;  // for the errors
  };
  // Only version 1 exists after one run. "001" parses as decimal 1 and succeeds; "2" is well
  // formed, so it passes the argument check and fails at lookup with 404. The rest give 400: "0"
  // and "-1" parse but are below 1, "v1" and the empty text have no leading digits, and the twenty
  // nines overflow 64 bits. An empty value still counts as asking for a version, so it does not
  // fall back to the list.
  const Case cases[] = {
      {"version=1", 200, ""},
      {"version=001", 200, ""},
      {"version=2", 404, R"({"error":"lock version 2 not found"})" "\n"},
      {"version=0", 400, R"({"error":"invalid version \"0\""})" "\n"},
      {"version=-1", 400, R"({"error":"invalid version \"-1\""})" "\n"},
      {"version=v1", 400, R"({"error":"invalid version \"v1\""})" "\n"},
      {"version=", 400, R"({"error":"invalid version \"\""})" "\n"},
      {"version=99999999999999999999", 400, R"({"error":"invalid version \"99999999999999999999\""})" "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply reply = server.Get("/api/history?" + c.query);
    EXPECT_EQ(reply.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(reply.body, server.Get("/api/snapshot").body);
    } else {
      EXPECT_EQ(reply.body, c.body);
    }
  }
}

}  // namespace
}  // namespace plivex::ui
