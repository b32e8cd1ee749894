#pragma once

// The workflow skill packs built into the program: one folder per pack at the
// root of the skills tree, named "plivex-" and the skill's name, holding
// SKILL.md (a front matter block, then the instructions) and, for some packs,
// a templates folder. The MCP server serves each pack as one text (a short
// header, the instructions without their front matter, the templates inlined
// in fences); `skills list` prints them; the workflow backend fills the plan
// and debug templates. Every function reads the tree afresh on each call and
// is thread-safe.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "embed/embed.h"

namespace plivex::skills {

// The shipped skills tree.
const embed::Tree& SkillTree();

struct SkillSummary {
  std::string name;         // the folder name, "plivex-plan"
  std::string description;  // from the front matter; "" when none

  friend bool operator==(const SkillSummary&, const SkillSummary&) = default;
};

// The folders at the root whose names begin with "plivex-", in byte order.
std::vector<std::string> SkillNames(const embed::Tree& tree = SkillTree());

// One summary per pack of SkillNames; a SKILL.md that cannot be read gives an
// empty description.
std::vector<SkillSummary> List(const embed::Tree& tree = SkillTree());

// "plivex-fix-docs" → "fix_docs": one leading "plivex-" dropped, every "-"
// turned into "_"; the name of the pack's MCP prompt and tool.
std::string PromptName(std::string_view name);

// The served text of a pack. Errors: "skills.PromptContent: unknown skill %q
// (available: %s)", "skills.PromptContent: reading %s/SKILL.md: %w".
Result<std::string> PromptContent(std::string_view name, const embed::Tree& tree = SkillTree());

// A template's bytes, unchanged; "skills.Template: %s/%s: %w".
Result<std::string> Template(std::string_view name, std::string_view file, const embed::Tree& tree = SkillTree());

// The description out of a SKILL.md's front matter ("" without one).
std::string ParseDescription(std::string_view text);
// The text without its front matter (whole when it has none).
std::string_view StripFrontmatter(std::string_view text);

}  // namespace plivex::skills
