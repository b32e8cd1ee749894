/*
 * Lists the skills held in a file tree and builds the prompt text of each. A skill is a root
 * directory with the common name prefix; the front matter of its SKILL.md gives the description,
 * the remainder becomes the prompt, and files in its templates directory are appended. SkillNames
 * decides what counts as a skill for both List and PromptContent. Failed reads leave gaps in
 * listings, but an unknown skill or an unreadable SKILL.md makes PromptContent fail.
 */
#include "skills/skills.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "base/format.h"
#include "base/unicode.h"
#include "embedded/skills.h"

namespace plivex::skills {
namespace {

constexpr std::string_view kPrefix = "plivex-";
constexpr std::string_view kOpening = "---\n";

// The front matter between the opening line and the next line that begins
// with "---", and where the text after that closing "---" begins; nothing
// when the text has no such block.
struct Frontmatter {
  // Views the text passed to FindFrontmatter and must not outlive it; body is an offset into that
  // whole text, not into the block.
  std::string_view block;
  std::size_t body = 0;
};

std::optional<Frontmatter> FindFrontmatter(std::string_view text) {
  if (!text.starts_with(kOpening)) return std::nullopt;
  const std::size_t close = text.find("\n---", kOpening.size());
  if (close == std::string_view::npos) return std::nullopt;
  // For "---\na: b\n---\nBody" close is 8, the block is "a: b", and body is 12, just past the 4
  // characters of "\n---".
  return Frontmatter{text.substr(kOpening.size(), close - kOpening.size()), close + 4};
}

std::vector<std::string> ListTemplates(std::string_view name, const embed::Tree& tree) {
  std::vector<std::string> names;
  Result<std::vector<embed::Entry>> entries = tree.ReadDir(fmt::format("{}/templates", name));
  // A directory that cannot be read counts as having no templates.
  if (!entries) return names;
  for (const embed::Entry& entry : *entries) {
    if (!entry.is_dir) names.push_back(entry.name);
  }
  return names;
}

// Strips runs of either quote from each end, without asking for a matching pair.
std::string_view TrimQuotes(std::string_view text) {
  while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

}  // namespace

const embed::Tree& SkillTree() { return embedded::skills(); }

std::vector<std::string> SkillNames(const embed::Tree& tree) {
  std::vector<std::string> names;
  Result<std::vector<embed::Entry>> entries = tree.ReadDir(".");
  if (!entries) return names;
  for (const embed::Entry& entry : *entries) {
    if (entry.is_dir && entry.name.starts_with(kPrefix)) names.push_back(entry.name);
  }
  return names;
}

std::vector<SkillSummary> List(const embed::Tree& tree) {
  std::vector<SkillSummary> summaries;
  for (std::string& name : SkillNames(tree)) {
    // An unreadable SKILL.md leaves the description empty but keeps the skill in the list. The
    // name is moved only after the path has been built from it.
    Result<std::string_view> text = tree.ReadFile(name + "/SKILL.md");
    std::string description = text ? ParseDescription(*text) : std::string();
    summaries.push_back({std::move(name), std::move(description)});
  }
  return summaries;
}

std::string PromptName(std::string_view name) {
  if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
  // Copies the view first, so the replacement leaves the caller's text alone; "plivex-a-b" gives
  // "a_b".
  std::string prompt(name);
  std::ranges::replace(prompt, '-', '_');
  return prompt;
}

std::string ParseDescription(std::string_view text) {
  const std::optional<Frontmatter> frontmatter = FindFrontmatter(text);
  if (!frontmatter) return {};
  std::string description;
  bool inside = false;
  std::string_view rest = frontmatter->block;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!inside) {
      if (line.starts_with("description:")) {
        // 12 is the length of "description:". Blanks go first, as TrimQuotes finds a quote only at
        // the very ends of the text.
        description = TrimQuotes(TrimSpace(line.substr(12)));
        inside = true;
      }
    } else if (line.starts_with(' ') || line.starts_with('\t')) {
      // An indented line continues the value, joined by one blank: "Adds a" and "  model" give
      // "Adds a model". Any other line, even an empty one, ends it.
      description += ' ';
      description += TrimSpace(line);
    } else {
      break;
    }
    // Must come before the removal: npos + 1 wraps to 0, which would remove nothing and could read
    // the last line for ever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Removes the blank left in front when the value starts on the line after the key.
  return std::string(TrimSpace(description));
}

std::string_view StripFrontmatter(std::string_view text) {
  const std::optional<Frontmatter> frontmatter = FindFrontmatter(text);
  if (!frontmatter) return text;
  std::string_view body = text.substr(frontmatter->body);
  if (body.starts_with('\n')) body.remove_prefix(1);
  return body;
}

Result<std::string> PromptContent(std::string_view name, const embed::Tree& tree) {
  const std::vector<std::string> names = SkillNames(tree);
  // Checked first, so that a wrong name is answered with the list of valid ones rather than a read
  // error.
  if (std::ranges::find(names, name) == names.end()) {
    return Fail(fmt::format("skills.PromptContent: unknown skill {} (available: {})", Quote(name),
                            fmt::join(names, ", ")));
  }
  Result<std::string_view> skill = tree.ReadFile(fmt::format("{}/SKILL.md", name));
  if (!skill) return Fail(Error::Wrap(fmt::format("skills.PromptContent: reading {}/SKILL.md", name), skill.error()));
  std::string out = fmt::format(
      "<!-- plivex skill: {} -->\n<!-- Delivered by the `plivex` MCP server. -->\n"
      "<!-- Claude Code slash command: /mcp__plivex__{} -->\n\n",
      name, PromptName(name));
  out += StripFrontmatter(*skill);
  const std::vector<std::string> templates = ListTemplates(name, tree);
  if (templates.empty()) return out;
  out += "\n\n---\n\n## Bundled templates (read-only — copy into the user's project on demand)\n\n"
         "These templates are delivered inline by the MCP server. The skill must NOT try to read them from disk; copy "
         "the contents below directly when a step says \"read template X\".\n";
  for (const std::string& file : templates) {
    Result<std::string_view> bytes = tree.ReadFile(fmt::format("{}/templates/{}", name, file));
    // One unreadable template is left out and the rest still follow.
    if (!bytes) continue;
    // Four backticks, so that a three-backtick block inside the template does not close this one.
    out += fmt::format("\n### `templates/{}`\n\n````markdown\n", file);
    out += *bytes;
    // The closing fence must start on a line of its own.
    if (!bytes->ends_with('\n')) out += '\n';
    out += "````\n";
  }
  return out;
}

Result<std::string> Template(std::string_view name, std::string_view file, const embed::Tree& tree) {
  Result<std::string_view> bytes = tree.ReadFile(fmt::format("{}/templates/{}", name, file));
  if (!bytes) return Fail(Error::Wrap(fmt::format("skills.Template: {}/{}", name, file), bytes.error()));
  // Copies the bytes, so the caller's string does not depend on the tree.
  return std::string(*bytes);
}

}  // namespace plivex::skills
