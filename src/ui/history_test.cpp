#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/decode.h"
#include "project/generate/generate.h"
#include "testing/testing.h"
#include "ui/test_server.h"

namespace plivex::ui {
namespace {

class QuietReporter : public project::Reporter {
 public:
  void Progress(std::string_view) override {}
  void Warning(std::string_view) override {}
};

void Generate() {
  QuietReporter reporter;
  const project::GenerateResult result =
      project::Generate({.config_path = "plivex.yaml", .migrations_only = true}, reporter);
  ASSERT_TRUE(result.status.has_value()) << result.status.error().message();
}

json::Value Body(const Reply& reply) {
  EXPECT_EQ(reply.status, 200) << reply.body;
  return json::Decode(reply.body).value_or(json::Value());
}

TEST(History, NeverGeneratedProjectHasNoSnapshotAndNoHistory) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/Post.yaml", "properties: {}\n"}});
  TestServer server(project.path());
  EXPECT_EQ(server.Get("/api/snapshot").body, "null\n");
  EXPECT_EQ(server.Get("/api/history").body, "[]\n");
  EXPECT_EQ(server.Get("/api/history/Post").body, "[]\n");
}

TEST(History, TwoGenerateRunsGiveTwoVersions) {
  plivex::testing::TempDir project;
  project.Write({{"plivex.yaml",
                  "schemasDir: ./schemas\n"
                  "lockFilePath: .plivex/lock.json\n"
                  "connections:\n"
                  "  default:\n"
                  "    driver: sqlite\n"
                  "    migrations:\n"
                  "      - type: laravel\n"
                  "        path: database/migrations\n"
                  "default: default\n"},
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
  ASSERT_EQ(history.as_array().size(), 2u);
  EXPECT_EQ(history.as_array()[0].Find("version")->as_int(), 1);
  EXPECT_EQ(history.as_array()[1].Find("version")->as_int(), 2);
  EXPECT_TRUE(history.as_array()[0].Find("snapshot")->Find("Post") != nullptr);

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
  EXPECT_FALSE(entry.Find("changes")->as_array().empty());
  EXPECT_EQ(server.Get("/api/history/post").body, "[]\n");
  EXPECT_EQ(Body(server.Get("/api/history/Tag")).as_array().size(), 1u);
}

}  // namespace
}  // namespace plivex::ui
