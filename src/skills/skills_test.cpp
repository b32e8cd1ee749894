/*
 * Checks the skill functions against two trees: the shipped one, whose served texts are compared
 * with the asset files on disk and one golden file, and a small fixture tree of oddly written
 * packs. One hand-kept name list drives the listing, serving and error tests. The serving test
 * builds its expected text with PromptName and StripFrontmatter themselves, so it leans on the
 * tests that pin those two by literal values.
 */
#include "skills/skills.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "embedded/skills_test_tree.h"
#include "testing/golden.h"
#include "testing/testing.h"

namespace plivex::skills {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Kept in byte order, since it is compared with List() element by element and the unknown-skill
// message joins it in the same order. Index 5 is "plivex-plan", which the description check relies
// on.
const std::vector<std::string> kPacks = {"plivex-complete", "plivex-debug", "plivex-execute",
                                         "plivex-fix-docs", "plivex-init",  "plivex-plan",
                                         "plivex-quick",    "plivex-resume", "plivex-status"};

// Reads the source folder rather than the embedded tree, so a comparison with it also shows that
// embedding kept the bytes.
std::string Asset(std::string_view path) {
  return plivex::testing::ReadFile(std::string(PLIVEX_SOURCE_DIR "/assets/skills/") + std::string(path));
}

TEST(Skills, ListsTheNinePacksWithTheirDescriptions) {
  std::vector<std::string> names;
  for (const SkillSummary& pack : List()) {
    names.push_back(pack.name);
    EXPECT_FALSE(pack.description.empty()) << pack.name;
  }
  EXPECT_EQ(names, kPacks);
  EXPECT_EQ(List()[5].description,
            "Plan a feature in a plivex-managed Laravel project: scope, design, test scenarios, atomic tasks, kept in "
            "plans/plan-NNN/. Stops at an approval gate and never implements.");
}

TEST(Skills, PromptNameDropsThePrefixAndTurnsHyphensIntoUnderscores) {
  EXPECT_EQ(PromptName("plivex-fix-docs"), "fix_docs");
  EXPECT_EQ(PromptName("plivex-plan"), "plan");
  // Without the prefix only the hyphens change; the capital stays.
  EXPECT_EQ(PromptName("My-pack-x"), "My_pack_x");
  // Only the first prefix goes, so the second one survives as "plivex_".
  EXPECT_EQ(PromptName("plivex-plivex-a"), "plivex_a");
}

// One pack's served text as a golden file; every pack's by its structure.
TEST(Skills, ServesEachPackAsHeaderBodyAndInlinedTemplates) {
  Result<std::string> status = PromptContent("plivex-status");
  ASSERT_TRUE(status.has_value());
  plivex::testing::ExpectGolden(PLIVEX_TESTDATA "/status.golden", *status);

  for (const std::string& name : kPacks) {
    SCOPED_TRACE(name);
    Result<std::string> text = PromptContent(name);
    ASSERT_TRUE(text.has_value());
    const std::string header = "<!-- plivex skill: " + name + " -->\n<!-- Delivered by the `plivex` MCP server. -->\n" +
                               "<!-- Claude Code slash command: /mcp__plivex__" + PromptName(name) + " -->\n\n";
    // The header ends in a blank line and the body keeps the line break that followed the closing
    // "---", hence one more "\n" before the title.
    EXPECT_THAT(*text, StartsWith(header + "\n# " + name + "\n"));
    const std::string body(StripFrontmatter(Asset(name + "/SKILL.md")));
    EXPECT_EQ(text->substr(header.size(), body.size()), body);
    // A failed listing means the pack has no templates folder; its text must then end exactly
    // where the body does.
    Result<std::vector<embed::Entry>> templates = SkillTree().ReadDir(name + "/templates");
    if (!templates) {
      EXPECT_EQ(text->size(), header.size() + body.size());
      continue;
    }
    std::size_t at = header.size() + body.size();
    // The literal is 13 bytes long, and the count passed to compare has to follow it if it
    // changes.
    EXPECT_EQ(text->compare(at, 13, "\n\n---\n\n## Bun"), 0);
    for (const embed::Entry& entry : *templates) {
      // The block stops before the closing fence, because a template without a final line break
      // gets one added there.
      const std::string block = "\n### `templates/" + entry.name + "`\n\n````markdown\n" +
                                Asset(name + "/templates/" + entry.name);
      // Searching from the end of the previous block also proves that the templates come in
      // ReadDir order.
      at = text->find(block, at);
      ASSERT_NE(at, std::string::npos) << entry.name;
      at += block.size();
    }
    EXPECT_TRUE(text->ends_with("\n````\n"));
  }
  const std::string plan = PromptContent("plivex-plan").value();
  EXPECT_LT(plan.find("templates/DESIGN.md.tpl"), plan.find("templates/NOTES.md.tpl"));
  EXPECT_LT(plan.find("templates/README.md.tpl"), plan.find("templates/TASKS.md.tpl"));
  EXPECT_LT(plan.find("templates/TASKS.md.tpl"), plan.find("templates/TESTS.md.tpl"));
}

TEST(Skills, UnknownPacksAndTemplatesAreErrors) {
  const std::string available = " (available: " + fmt::format("{}", fmt::join(kPacks, ", ")) + ")";
  // A name without its prefix, in the wrong case, empty or holding a path is unknown alike, and is
  // quoted back as given.
  for (std::string_view name : {"plan", "Plivex-plan", "", "../plivex-plan"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PromptContent(name).error().message(),
              "skills.PromptContent: unknown skill \"" + std::string(name) + "\"" + available);
  }
  EXPECT_EQ(Template("plivex-plan", "TASKS.md.tpl").value(), Asset("plivex-plan/templates/TASKS.md.tpl"));
  EXPECT_EQ(Template("plivex-plan", "NOPE.tpl").error().message(),
            "skills.Template: plivex-plan/NOPE.tpl: open plivex-plan/templates/NOPE.tpl: file does not exist");
  // This path would lead to the pack's own SKILL.md if ".." were resolved.
  EXPECT_FALSE(Template("plivex-plan", "../SKILL.md").has_value());
}

TEST(Skills, ReadsDescriptionsAndFrontMatterOfOddFiles) {
  const embed::Tree& tree = embedded::skills_test_tree();
  EXPECT_EQ(SkillNames(tree), (std::vector<std::string>{"plivex-crlf", "plivex-folded"}));
  const std::vector<SkillSummary> packs = List(tree);
  EXPECT_EQ(packs[0].description, "");
  EXPECT_EQ(packs[1].description, "> first part second 'part'");
  // Carriage returns: no front matter is found, so the file is served whole.
  EXPECT_THAT(PromptContent("plivex-crlf", tree).value(), HasSubstr("-->\n\n---\r\nname: plivex-crlf\r\n"));
  // "no line end" gains a line break, so the closing fence stands on its own line.
  EXPECT_THAT(PromptContent("plivex-folded", tree).value(),
              HasSubstr("### `templates/a.tpl`\n\n````markdown\nno line end\n````\n\n### `templates/b.tpl`\n\n"
                        "````markdown\n\n````\n"));
  // The outer quotes go, but the doubled quote inside is not folded into one.
  EXPECT_EQ(ParseDescription("---\ndescription: 'it''s'\n---\n"), "it''s");
  EXPECT_EQ(ParseDescription("---\nname: x\n---\n"), "");
  // Front matter that is never closed counts as none.
  EXPECT_EQ(ParseDescription("---\ndescription: open"), "");
  // The closing mark need not fill its line; whatever follows the three hyphens stays in the text.
  EXPECT_EQ(StripFrontmatter("---\na: b\n--- tail\nbody"), " tail\nbody");
  EXPECT_EQ(StripFrontmatter("no front matter"), "no front matter");
}

}  // namespace
}  // namespace plivex::skills
