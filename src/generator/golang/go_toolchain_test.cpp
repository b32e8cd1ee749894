// The generated packages (domain structs, enums, translation structs and the
// repositories over them) checked with the real Go toolchain: gofmt -l finds
// nothing to change, go vet and go build pass. Every variant of the options
// goes into its own directory of one temporary module, so that one vet and
// one build cover them all. Nothing is downloaded: the Bun import resolves
// to a stub module of ours through a replace directive.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/path.h"
#include "generator/golang/generate.h"
#include "generator/golang/test_support.h"
#include "generator/golang/write.h"
#include "testing/testing.h"

namespace plivex::generator::golang {
namespace {

using plivex::testing::RunProgram;
using plivex::testing::RunResult;
using plivex::testing::TempDir;

constexpr std::string_view kModule = "plivex.test/app";

struct Variant {
  std::string name;
  bool bun;
  bool translations;
  bool json_tags;
  bool omitempty;
};

const Variant kVariants[] = {
    {"plain", false, true, true, true},
    {"bun", true, true, true, true},
    {"bunnotr", true, false, false, true},
    {"bare", false, false, false, false},
};

GoGenerateOptions OptionsFor(const Variant& variant, std::string_view dir, bool own_enums_dir) {
  GoGenerateOptions options;
  options.domain_dir = std::string(dir) + "/domain";
  options.domain_package = "domain";
  if (own_enums_dir) {
    options.enums_dir = std::string(dir) + "/kinds";
    options.enums_package = "kinds";
    options.enums_import_path = fmt::format("{}/{}/kinds", kModule, dir);
  } else {
    // Filled in by the generator below the domain directory.
    options.enums_import_path = fmt::format("{}/{}/domain/enums", kModule, dir);
  }
  options.repo_dir = std::string(dir) + "/repo";
  options.repo_package = "repo";
  options.domain_import_path = fmt::format("{}/{}/domain", kModule, dir);
  options.locales = {"en", "ja"};
  options.bun.enabled = variant.bun;
  options.bun.soft_delete_tag = variant.bun ? "" : ",soft_delete";
  options.emit_translations = variant.translations;
  options.json_tags = variant.json_tags;
  options.omitempty_for_nullable = variant.omitempty;
  // migrations.go (the default style for these databases) beside them.
  options.dialect = dialect::GoTargetDialect(variant.bun ? "postgres" : "mysql");
  options.migrations_dir = std::string(dir) + "/migrations";
  return options;
}

class GoToolchain : public ::testing::Test {
 protected:
  static std::string Tool(std::string_view name) {
    Result<std::string> path = LookPath(name);
    EXPECT_TRUE(path.has_value()) << name << " is not installed (scripts/install-deps.sh installs golang-go)";
    return path ? *path : std::string(name);
  }

  RunResult Go(std::vector<std::string> args) {
    return RunProgram(Tool("go"), {.args = std::move(args),
                             .dir = module_.path(),
                             .env = {{"GOFLAGS", "-mod=mod"},
                                     {"GOPROXY", "off"},
                                     {"GOSUMDB", "off"},
                                     {"GO111MODULE", "on"},
                                     {"GOCACHE", cache_.Join("build")},
                                     {"GOPATH", cache_.Join("gopath")},
                                     {"GOENV", "off"}}});
  }

  void WriteModule() {
    module_.Write({{"go.mod", fmt::format("module {}\n\ngo 1.19\n\nrequire github.com/uptrace/bun v1.0.0\n\n"
                                          "replace github.com/uptrace/bun => {}/bunstub\n",
                                          kModule, PLIVEX_TESTDATA)}});
  }

  void Emit(const schema::SchemaCollection& schemas, const GoGenerateOptions& options) {
    std::vector<GeneratedFile> files = Generate(schemas, options);
    ASSERT_FALSE(files.empty());
    Result<int> written = WriteFiles(module_.path(), files);
    ASSERT_TRUE(written.has_value()) << written.error().message();
  }

  void ExpectCleanAndBuilding() {
    RunResult fmt = RunProgram(Tool("gofmt"), {.args = {"-l", "."}, .dir = module_.path()});
    EXPECT_EQ(fmt.status, 0) << fmt.err;
    EXPECT_EQ(fmt.out, "") << "files gofmt would change";
    RunResult vet = Go({"vet", "./..."});
    EXPECT_EQ(vet.status, 0) << vet.out << vet.err;
    RunResult build = Go({"build", "./..."});
    EXPECT_EQ(build.status, 0) << build.out << build.err;
  }

  TempDir module_;
  TempDir cache_;
};

TEST_F(GoToolchain, EveryTypeAndTheBlogExampleInEveryVariant) {
  WriteModule();
  const schema::SchemaCollection every = test::LoadDir(std::string(PLIVEX_TESTDATA) + "/every_type");
  const schema::SchemaCollection blog = test::LoadDir(std::string(PLIVEX_SOURCE_DIR) + "/examples/blog/schemas");
  ASSERT_FALSE(every.empty());
  ASSERT_FALSE(blog.empty());
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    Emit(every, OptionsFor(variant, "every" + variant.name, false));
    Emit(blog, OptionsFor(variant, "blog" + variant.name, true));
  }
  ExpectCleanAndBuilding();
}

}  // namespace
}  // namespace plivex::generator::golang
