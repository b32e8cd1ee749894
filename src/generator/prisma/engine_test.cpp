// The generated files of the fixtures, checked two ways: against golden
// files (testing/golden.h),
// and by the Prisma schema engine itself, which must accept every file for
// its provider.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/path.h"
#include "generator/prisma/generate.h"
#include "generator/prisma/test_support.h"
#include "testing/testing.h"
#include "testing/golden.h"

namespace plivex::generator::prisma {
namespace {

constexpr std::string_view kProviders[] = {"mysql", "postgresql", "sqlite"};

// The provider is part of the file name, so a provider added to kProviders needs a golden file of
// its own.
std::string GoldenPath(std::string_view provider) {
  return fmt::format("{}/golden/examples.{}.prisma", PLIVEX_TESTDATA, provider);
}

TEST(Golden, ExamplesForEachProvider) {
  const schema::SchemaCollection schemas = test::LoadFixture("examples");
  for (std::string_view provider : kProviders) {
    SCOPED_TRACE(provider);
    // Only the provider is set, so the golden files also pin what FillDefaults chooses for the
    // other options.
    plivex::testing::ExpectGolden(GoldenPath(provider), Generate(schemas, {.provider = std::string(provider)}));
  }
}

// Writes every variant of the fixtures' files into `dir`; returns the paths.
std::vector<std::string> WriteVariants(const plivex::testing::TempDir& dir) {
  std::vector<std::string> paths;
  for (std::string_view fixture : {"examples", "engine"}) {
    const schema::SchemaCollection schemas = test::LoadFixture(fixture);
    for (std::string_view provider : kProviders) {
      for (std::string_view strategy : {"native", "string"}) {
        // Each combination needs its own name, or a later file would overwrite an earlier one: 2
        // fixtures, 3 providers and 2 strategies give 12 files, such as
        // "examples.mysql.native.prisma".
        const std::string name = fmt::format("{}.{}.{}.prisma", fixture, provider, strategy);
        dir.Write(
            {{name, Generate(schemas, {.provider = std::string(provider), .enum_strategy = std::string(strategy)})}});
        paths.push_back(dir.Join(name));
      }
    }
  }
  return paths;
}

// Stops with a message when Node or the engine's package is not there, rather than passing without
// a check.
TEST(Engine, AcceptsEveryGeneratedFile) {
  Result<std::string> node = LookPath("node");
  ASSERT_TRUE(node.has_value()) << "node is not installed; scripts/install-deps.sh installs it";
  const std::string engine = std::string(PLIVEX_SOURCE_DIR) + "/tests/node/node_modules/@prisma/prisma-schema-wasm";
  std::ifstream probe(engine + "/package.json");
  ASSERT_TRUE(probe.good()) << engine << " is missing; scripts/install-deps.sh installs it";

  // Declared before the run because the script reads the files from this directory, which has to
  // exist until it ends.
  plivex::testing::TempDir dir;
  std::vector<std::string> args = {std::string(PLIVEX_TESTDATA) + "/validate.js", engine};
  // All the paths go to a single run of the script, so one refused file fails the test; the
  // script's output is printed to tell which.
  for (std::string& path : WriteVariants(dir)) args.push_back(std::move(path));
  const plivex::testing::RunResult result = plivex::testing::RunProgram(*node, {.args = args});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
}

}  // namespace
}  // namespace plivex::generator::prisma
