// Export holds the schemas lean and reads each table's schema whole again
// for its sheet; the workbook must be the one the whole collection gives.

#include "project/export/export.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "generator/excel/excel.h"
#include "project/load.h"
#include "testing/testing.h"

namespace plivex::project {
namespace {

class Quiet : public Reporter {
 public:
  void Progress(std::string_view) override {}
  void Warning(std::string_view) override {}
};

// What a sheet takes from other schemas (join tables, table names, enum
// values) and from partials merged in, with names that a partial shares
// with its target.
testing::FileTree Project(std::string_view schemas_dir) {
  const std::string tags = "    type: Association\n    relation: ManyToMany\n    target: Tag\n";
  return {
      {"plivex.yaml", fmt::format("schemasDir: {}\nconnections:\n  default:\n    driver: mysql\n", schemas_dir)},
      {"schemas/Tag.yaml", "options:\n  tableName: labels\nproperties:\n  label:\n    type: String\n"},
      {"schemas/Post.yaml",
       "displayName:\n  ja: 投稿\nproperties:\n  title:\n    type: String\n    unique: true\n"
       "  status:\n    type: EnumRef\n    enum: Status\n  tags:\n" +
           tags + "    joinTable: post_labels\n"},
      {"schemas/PostTag.yaml", "kind: pivot\npivotFor: [Post, Tag]\nproperties:\n  weight:\n    type: Int\n"},
      {"schemas/PostExtra.yaml", "kind: partial\ntarget: Post\nproperties:\n  title:\n" + tags +
                                     "  body:\n    type: Text\n    description: 本文\n"
                                     "  author:\n    type: Association\n    relation: ManyToOne\n"
                                     "    target: PostTag\n    onDelete: CASCADE\n"},
      {"schemas/Status.yaml", "kind: enum\nvalues: [draft, live]\n"},
      {"schemas/Ghost.yaml", "kind: extend\ntarget: Legacy\nproperties:\n  flag:\n    type: Boolean\n"},
  };
}

TEST(Export, TheWorkbookOfTheLeanSchemasIsTheWholeCollections) {
  testing::TempDir dir;
  dir.Write(Project(dir.Join("schemas")));
  Quiet reporter;
  Result<ExportReport> exported =
      Export({.config_path = dir.Join("plivex.yaml"), .output = dir.Join("design.xlsx")}, reporter);
  Result<LoadedProject> whole = LoadProject(dir.Join("plivex.yaml"), reporter, nullptr);
  ASSERT_TRUE(exported) << exported.error().message();
  ASSERT_TRUE(whole) << whole.error().message();
  EXPECT_EQ(exported->schemas, 5u);

  Result<std::string> want = generator::excel::Build(whole->project.schemas, whole->config, NewRegistry(whole->config));
  ASSERT_TRUE(want) << want.error().message();
  Result<std::string> got = ReadFile(dir.Join("design.xlsx"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(*got == *want) << "the workbooks differ: " << got->size() << " and " << want->size() << " bytes";
}

}  // namespace
}  // namespace plivex::project
