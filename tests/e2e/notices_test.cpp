// `plivex generate` keeps the loader's warnings and validation advisories
// apart from its report: they go to standard error, the report to standard
// output.

#include <string>

#include <gtest/gtest.h>

#include "e2e/fixtures.h"
#include "e2e/project.h"

namespace plivex::e2e {
namespace {

TEST(Notices, ValidationAdvisoriesGoToStandardError) {
  testing::FileTree files = BlogProject();
  files["schemas/Note.yaml"] = "properties:\n  body:\n    type: LongText\n    searchable: true\n";
  Project project(files);
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err,
            std::string(kBanner) +
                "  ⚠ [Note.body] 'searchable' on \"LongText\" type may cause slow LIKE queries — consider fulltext "
                "index or Scout\n");
  EXPECT_EQ(result.out.find("⚠"), std::string::npos) << result.out;
}

// MySQL refuses an index over a text column without a key length, so such a
// column gets no filter index there; generate names it once, and writes a
// fulltext index as one.
TEST(Notices, TextFilterIndexLeftOutOnMySql) {
  testing::FileTree files = BlogProject();
  files["schemas/Note.yaml"] =
      "options:\n  indexes:\n    - columns: [body]\n      type: fulltext\n"
      "properties:\n  body:\n    type: Text\n    filterable: true\n  title:\n    type: String\n"
      "    sortable: true\n";
  Project project(files);
  RunResult result = project.Run({"generate"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::string notice = "Note.body gets no filter index: MySQL indexes a text column only by a key length.";
  const std::string both = result.out + result.err;
  ASSERT_NE(both.find(notice), std::string::npos) << both;
  EXPECT_EQ(both.find(notice), both.rfind(notice)) << both;
  std::string create;
  for (const std::string& name : project.List("database/migrations")) {
    if (name.find("create_notes_table") != std::string::npos) create = project.Read("database/migrations/" + name);
  }
  EXPECT_NE(create.find("$table->fullText('body');"), std::string::npos) << create;
  EXPECT_NE(create.find("$table->index('title');"), std::string::npos) << create;
  EXPECT_EQ(create.find("$table->index('body');"), std::string::npos) << create;
}

}  // namespace
}  // namespace plivex::e2e
