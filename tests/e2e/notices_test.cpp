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

}  // namespace
}  // namespace plivex::e2e
