/*
 * Checks how the rules pages are picked, trimmed, joined and filled in, and how placeholders are
 * replaced. Small trees built in the tests cover skipped entries and separators, an embedded
 * fixture covers the whole path, and the shipped tree is checked for general properties instead of
 * its exact text.
 */
#include "stubs/rules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "embedded/stubs_test_rules.h"

namespace plivex::stubs {
namespace {

// testdata/rules: 01-architecture.md and 02-files.md with placeholders and
// white space around them, 03-notes.txt (not a page), 10-commands.md, and
// nested/04-nested.md (below the root, not a page).
const embed::Tree& RulesFixture() { return embedded::stubs_test_rules(); }

TEST(AIRulesTest, JoinsTrimmedRootPagesInNameOrderWithPlaceholdersFilled) {
  EXPECT_EQ(AIRules("schemas", ".plivex/lock.json", RulesFixture()),
            "# Architecture\n\nSchemas live in schemas; the lock is .plivex/lock.json."
            "\n\n# Files\n\nNever edit .plivex/lock.json by hand ({{.Other}} stays)."
            "\n\n# Commands\n\nplivex generate");
}

TEST(AIRulesTest, EmptyOrMissingTreeGivesEmptyText) {
  const embed::Tree empty(std::vector<embed::File>{});
  EXPECT_EQ(AIRules("schemas", ".plivex/lock.json", empty), "");
  // The page in "dir" lies below the root, where the listing does not reach, and "notes.txt" has
  // the wrong ending, so nothing is left to join.
  const embed::Tree only_other({{"notes.txt", "x"}, {"dir/01-a.md", "a"}});
  EXPECT_EQ(AIRules("schemas", ".plivex/lock.json", only_other), "");
}

TEST(AIRulesTest, FirstWrittenPageHasNoSeparatorEvenAfterSkippedEntries) {
  const embed::Tree tree({{"00-skip.txt", "x"}, {"01-a.md", " a "}, {"02-b.md", "b\n"}});
  EXPECT_EQ(AIRules("s", "l", tree), "a\n\nb");
}

TEST(AIRulesTest, ShippedPagesLeaveNoPlaceholder) {
  const std::string text = AIRules("schemas", ".plivex/lock.json");
  // Stops here on an empty text, which would pass the next two checks without proving anything.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("{{."), std::string::npos);
  EXPECT_EQ(TrimSpace(text), text);
  Result<std::string_view> first = RulesTree().ReadFile("01-architecture.md");
  ASSERT_TRUE(first.has_value());
  // AIRules trims before it replaces and this line does the reverse; both give the same text
  // because neither path here has white space at its ends.
  EXPECT_TRUE(text.starts_with(TrimSpace(ReplaceVars(*first, "schemas", ".plivex/lock.json"))));
}

TEST(ReplaceVarsTest, ReplacesInOnePass) {
  struct Case {
    std::string_view text, schemas_dir, lock, want;
  };
  // The last two cases lack a brace or have spaces inside the braces: only the exact spelling is a
  // placeholder, so both come back unchanged.
  const Case cases[] = {
      {"{{.SchemasDir}} and {{.LockFilePath}}", "db/schemas", "x/lock.json", "db/schemas and x/lock.json"},
      {"{{.SchemasDir}}/{{.LockFilePath}}", "", "", "/"},
      // An inserted text is never searched again.
      {"{{.SchemasDir}}", "{{.LockFilePath}}", "lock", "{{.LockFilePath}}"},
      {"{{.LockFilePath}}{{.SchemasDir}}", "{{.", "SchemasDir}}", "SchemasDir}}{{."},
      {"{{.SchemasDir}", "s", "l", "{{.SchemasDir}"},
      {"{{ .SchemasDir }}", "s", "l", "{{ .SchemasDir }}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReplaceVars(c.text, c.schemas_dir, c.lock), c.want);
  }
}

}  // namespace
}  // namespace plivex::stubs
