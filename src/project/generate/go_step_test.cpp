#include "project/generate/go_step.h"

#include <unistd.h>

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/output.h"
#include "generator/golang/target.h"
#include "lock/journal/journal.h"
#include "project/load.h"
#include "schema/loader.h"
#include "testing/testing.h"

namespace plivex::project {
namespace {

// Plain disk, counting the writes.
class CountingOutput final : public Output {
 public:
  Status RemoveLater(std::string_view path) override { return disk_.RemoveLater(path); }
  Status MakeDirectory(std::string_view dir) override { return disk_.MakeDirectory(dir); }
  Result<std::string> ReplaceDirectory(std::string_view dir) override { return disk_.ReplaceDirectory(dir); }
  int writes() const { return writes_; }

 protected:
  Status WriteFile(const std::string& path, std::string_view bytes, const OutputFile& how) override {
    ++writes_;
    return disk_.Write(path, bytes, how);
  }

 private:
  DiskOutput disk_;
  int writes_ = 0;
};

constexpr int kSchemas = 200;

// A Go target writing into three directories, over a chain of schemas
// with an enum.
testing::FileTree GoProject() {
  testing::FileTree files = {
      {"plivex.yaml",
       "connections:\n  default:\n    driver: sqlite\n    migrations:\n      - type: laravel\n"
       "        path: database/migrations\ncodegen:\n  go:\n    - name: api\n      enable: true\n"
       "      rootPath: api\n      modulePath: shop/app\n      database: sqlite\n"
       "      domain:\n        outputPath: internal/domain\n      enums:\n        outputPath: internal/enums\n"
       "      migrations:\n        outputPath: migrations\n"},
      {"schemas/Status.yaml", "kind: enum\nvalues: [draft, published]\n"},
  };
  for (int i = 0; i < kSchemas; ++i) {
    std::string text = "properties:\n  title:\n    type: String\n  status:\n    type: EnumRef\n    enum: Status\n";
    if (i > 0) text += fmt::format("  parent:\n    type: Association\n    relation: ManyToOne\n    target: S{:03}\n", i - 1);
    files[fmt::format("schemas/S{:03}.yaml", i)] = text;
  }
  return files;
}

// The journal of a run is written once for each directory the run writes
// into (and for the lock's copy and the commit), however many files go into
// each: a first run into a missing root, and a second one over the files of
// the first, which finds them as it would write them.
TEST(GoStep, TheJournalIsWrittenPerDirectoryNotPerFile) {
  testing::TempDir dir;
  dir.Write(GoProject());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  Result<config::PlivexConfig> config = LoadConfig("plivex.yaml");
  ASSERT_TRUE(config.has_value()) << config.error().message();
  Result<schema::SchemaCollection> schemas = schema::LoadAllSchemas(config->schemas_dir, {}, [](std::string_view) {});
  ASSERT_TRUE(schemas.has_value()) << schemas.error().message();
  struct Round {
    std::string name;
    int most_journal_writes;  // the directories, the lock's copy and the commit
    bool writes;              // a second run over the same files rewrites none
  };
  for (const Round& round : {Round{"first run", 3, true}, Round{"second run", 3 + 2, false}}) {
    SCOPED_TRACE(round.name);
    CountingOutput journal;
    lock::OutputTransaction outputs(config->lock_file_path, &journal);
    Result<int> written = generator::golang::RunGoTargets(*config, *schemas, {.output = &outputs});
    ASSERT_TRUE(written.has_value()) << written.error().message();
    if (round.writes) {
      EXPECT_GT(*written, 2 * kSchemas);
    } else {
      EXPECT_EQ(*written, 0);
    }
    ASSERT_TRUE(outputs.Commit(lock::LockFile{.version = 1}, /*with_version_copy=*/true).has_value());
    EXPECT_LE(journal.writes(), round.most_journal_writes);
    EXPECT_FALSE(dir.Exists(".plivex/generate-journal.json"));
  }
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
}  // namespace plivex::project
