// Work spread over threads leaves no trace in what a command produces: the
// same project gives the same files and messages with one thread and with
// eight.

#include <map>
#include <regex>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

// The blog project and enough more tables that the threads share the files.
testing::FileTree LargerBlogProject() {
  testing::FileTree files = BlogProject();
  for (int i = 0; i < 40; ++i) {
    files[fmt::format("schemas/shop/Item{:02}.yaml", i)] = fmt::format(
        "displayName: {{en: Item {0}, ja: 品目 {0}}}\n"
        "properties:\n"
        "  title: {{type: String, length: {1}}}\n"
        "  price: {{type: Decimal, precision: 10, scale: 2, default: {0}}}\n"
        "  owner: {{type: Association, relation: ManyToOne, target: User}}\n",
        i, 50 + i);
  }
  return files;
}

// Every file the run left, the lock's time of writing blanked.
testing::FileTree Outputs(const Project& project) {
  testing::FileTree files = project.Files();
  files.erase(".plivex/.generate.lock");
  static const std::regex timestamp(R"re("timestamp": "[^"]*")re");
  // A first run's record names its lock by the digest of bytes that hold the time.
  static const std::regex lock_digest(R"re("lockDigest": "[^"]*")re");
  for (auto& [path, text] : files) {
    if (!path.ends_with(".json")) continue;
    text = std::regex_replace(std::regex_replace(text, timestamp, R"("timestamp": "")"), lock_digest,
                              R"("lockDigest": "")");
  }
  return RunRecordsNumbered(std::move(files));
}

TEST(Threads, OneAndEightThreadsWriteTheSameFiles) {
  std::map<std::string, testing::FileTree> outputs;
  std::map<std::string, std::string> messages;
  for (const std::string threads : {"1", "8"}) {
    Project project(LargerBlogProject());
    RunResult result = project.Run({"generate"}, {{"PLIVEX_THREADS", threads}});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    messages[threads] = project.Run({"generate", "--force"}, {{"PLIVEX_THREADS", threads}}).out;
    outputs[threads] = Outputs(project);
  }
  EXPECT_EQ(messages["1"], messages["8"]);
  EXPECT_GT(outputs["1"].size(), 45u);
  EXPECT_EQ(outputs["1"], outputs["8"]);
}

TEST(Threads, TheFirstBrokenFileInWalkOrderIsReported) {
  testing::FileTree files = LargerBlogProject();
  files["schemas/shop/Item07.yaml"] = "properties: [\n";
  files["schemas/shop/Item31.yaml"] = "kind: {\n";
  for (const std::string threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    Project project(files);
    RunResult result = project.Run({"validate"}, {{"PLIVEX_THREADS", threads}});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Item07.yaml"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Item31.yaml"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace plivex::e2e
