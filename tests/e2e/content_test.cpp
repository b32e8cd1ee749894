// The written content that the program serves to AI assistants: the guide
// pages, the rules pages and the skill packs under assets/. Their layout is
// read by code (page names, front matter, placeholders), and what they teach
// must hold: every YAML example is loaded by the built program with its
// strict readers and validated, and every command line shown runs.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/project.h"

namespace plivex::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path kAssets = fs::path(PLIVEX_SOURCE_DIR) / "assets";

std::string ReadAsset(const fs::path& path) { return testing::ReadFile(path.string()); }

// Names of the entries of a directory, sorted by bytes.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A page's size must stay within a quarter of the size it was planned at.
void ExpectSizeNear(const std::string& what, std::size_t size, std::size_t planned) {
  EXPECT_GE(size * 4, planned * 3) << what << ": " << size << " bytes, planned " << planned;
  EXPECT_LE(size * 4, planned * 5) << what << ": " << size << " bytes, planned " << planned;
}

// ---------------------------------------------------------------------------
// The three trees and their planned sizes.

struct PageSize {
  std::string name;
  std::size_t bytes;
};

const std::vector<PageSize> kGuidePages = {
    {"overview", 1563},        {"schema-format", 6717}, {"types", 15413},   {"associations", 5776},
    {"compound", 1635},        {"options", 23746},      {"migrations", 6835}, {"policies", 3971},
    {"api", 8759},             {"audit", 6727},         {"config", 27526},  {"codegen-typescript", 16318},
    {"codegen-go", 4861},      {"best-practices", 8955},
};

const std::vector<PageSize> kRulesPages = {
    {"01-architecture.md", 1543},      {"02-generated-files.md", 7301}, {"03-schema-guide.md", 7890},
    {"04-examples.md", 3386},          {"05-commands.md", 5193},        {"06-project-conventions.md", 14038},
    {"07-plivex-managed-conventions.md", 20021},
};

struct SkillPack {
  std::string folder;
  std::string prompt;
  std::size_t skill_bytes;
  std::string argument_hint;  // empty: the pack takes none
  std::vector<PageSize> templates;
};

const std::vector<SkillPack> kSkillPacks = {
    {"plivex-complete", "complete", 18901, "[plan-NNN]", {{"HANDOFF.md.tpl", 1507}}},
    {"plivex-debug",
     "debug",
     16661,
     "<bug description>",
     {{"FIX.md.tpl", 1402},
      {"INVESTIGATION.md.tpl", 2057},
      {"NOTES.md.tpl", 457},
      {"README.md.tpl", 738},
      {"SYMPTOMS.md.tpl", 1311}}},
    {"plivex-execute", "execute", 20346, "[plan-NNN]", {}},
    {"plivex-fix-docs", "fix_docs", 16315, "[doc-path]", {}},
    {"plivex-init",
     "init",
     25771,
     "",
     {{"contributing-documentation.md", 6595},
      {"contributing.md.tpl", 1109},
      {"docs-readme.md", 900},
      {"explanation.md.tpl", 740},
      {"guide.md.tpl", 634},
      {"reference.md.tpl", 2112}}},
    {"plivex-plan",
     "plan",
     41086,
     "<feature description>",
     {{"DESIGN.md.tpl", 10210},
      {"NOTES.md.tpl", 435},
      {"README.md.tpl", 1085},
      {"TASKS.md.tpl", 3947},
      {"TESTS.md.tpl", 2537}}},
    {"plivex-quick", "quick", 15757, "<what you want to change in one sentence>", {}},
    {"plivex-resume", "resume", 5898, "[plan-NNN | debug-NNN]", {}},
    {"plivex-status", "status", 6219, "", {}},
};

// Every page a reader sees, by a name for messages.
std::vector<std::pair<std::string, std::string>> GuideAndRulesPages() {
  std::vector<std::pair<std::string, std::string>> pages;
  for (const PageSize& page : kGuidePages) {
    pages.emplace_back("guide/" + page.name + ".md", ReadAsset(kAssets / "guide" / (page.name + ".md")));
  }
  for (const PageSize& page : kRulesPages) {
    pages.emplace_back("rules/" + page.name, ReadAsset(kAssets / "rules" / page.name));
  }
  return pages;
}

std::vector<std::pair<std::string, std::string>> SkillTexts() {
  std::vector<std::pair<std::string, std::string>> texts;
  texts.emplace_back("skills/README.md", ReadAsset(kAssets / "skills" / "README.md"));
  for (const SkillPack& pack : kSkillPacks) {
    fs::path dir = kAssets / "skills" / pack.folder;
    texts.emplace_back("skills/" + pack.folder + "/SKILL.md", ReadAsset(dir / "SKILL.md"));
    for (const PageSize& tpl : pack.templates) {
      texts.emplace_back("skills/" + pack.folder + "/templates/" + tpl.name, ReadAsset(dir / "templates" / tpl.name));
    }
  }
  return texts;
}

// ---------------------------------------------------------------------------
// Layout.

TEST(GuidePages, FourteenTopicPagesOfThePlannedSizes) {
  std::vector<std::string> want;
  for (const PageSize& page : kGuidePages) want.push_back(page.name + ".md");
  std::ranges::sort(want);
  EXPECT_EQ(Entries(kAssets / "guide"), want) << "the guide tree holds one page per topic and nothing else";

  for (const PageSize& page : kGuidePages) {
    SCOPED_TRACE(page.name);
    std::string text = ReadAsset(kAssets / "guide" / (page.name + ".md"));
    ExpectSizeNear(page.name, text.size(), page.bytes);
    EXPECT_TRUE(text.starts_with("# ")) << "a page opens with its title";
    EXPECT_EQ(text.find("{{"), std::string::npos) << "guide pages are served unchanged; no placeholders";
  }
}

TEST(RulesPages, SevenNumberedPagesWithTheTwoPlaceholdersOnlyInTheFirstThree) {
  std::vector<std::string> want;
  for (const PageSize& page : kRulesPages) want.push_back(page.name);
  EXPECT_EQ(Entries(kAssets / "rules"), want) << "the rules are joined in name order";

  for (std::size_t i = 0; i < kRulesPages.size(); ++i) {
    const PageSize& page = kRulesPages[i];
    SCOPED_TRACE(page.name);
    std::string text = ReadAsset(kAssets / "rules" / page.name);
    ExpectSizeNear(page.name, text.size(), page.bytes);
    EXPECT_TRUE(text.starts_with("# ")) << "a page opens with its title";

    // Only the two placeholders that the rules writer fills in may appear.
    std::string rest = text;
    for (std::string_view known : {"{{.SchemasDir}}", "{{.LockFilePath}}"}) {
      for (std::size_t at = rest.find(known); at != std::string::npos; at = rest.find(known)) rest.erase(at, known.size());
    }
    bool uses_placeholders = rest.size() != text.size();
    EXPECT_EQ(rest.find("{{"), std::string::npos) << "unknown placeholder";
    EXPECT_EQ(rest.find("}}"), std::string::npos) << "unknown placeholder";
    EXPECT_EQ(uses_placeholders, i < 3) << "pages 01 to 03 name the project's paths, the others none";
  }
}

// The front matter's lines between the opening and closing "---", or nothing
// when the text does not open with one.
std::vector<std::string_view> FrontMatter(const std::vector<std::string_view>& lines, std::size_t& closing) {
  std::vector<std::string_view> block;
  if (lines.empty() || lines[0] != "---") return block;
  for (closing = 1; closing < lines.size() && !lines[closing].starts_with("---"); ++closing) {
    block.push_back(lines[closing]);
  }
  return block;
}

TEST(SkillPacks, NinePacksWithFrontMatterHeadingAndTemplates) {
  std::vector<std::string> want = {"README.md"};
  for (const SkillPack& pack : kSkillPacks) want.push_back(pack.folder);
  EXPECT_EQ(Entries(kAssets / "skills"), want);
  ExpectSizeNear("skills/README.md", ReadAsset(kAssets / "skills" / "README.md").size(), 7409);

  for (const SkillPack& pack : kSkillPacks) {
    SCOPED_TRACE(pack.folder);
    fs::path dir = kAssets / "skills" / pack.folder;
    std::string text = ReadAsset(dir / "SKILL.md");
    ExpectSizeNear("SKILL.md", text.size(), pack.skill_bytes);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "a carriage return hides the description from the reader";
    EXPECT_EQ(text.find("{{"), std::string::npos) << "placeholders belong to the templates only";

    std::vector<std::string_view> lines = Lines(text);
    std::size_t closing = 0;
    std::vector<std::string_view> front = FrontMatter(lines, closing);
    std::vector<std::string> want_front = {"name: " + pack.folder};
    ASSERT_GE(front.size(), 2u) << "front matter with name and description";
    // The description is read by code: one line, in double quotes, not empty.
    std::string_view description = front[1];
    EXPECT_TRUE(description.starts_with("description: \"") && description.ends_with("\"") &&
                description.size() > std::string_view("description: \"\"").size())
        << description;
    EXPECT_EQ(description.substr(14, description.size() - 15).find('"'), std::string_view::npos)
        << "a quote inside the description would be served as written";
    want_front.emplace_back(description);
    if (!pack.argument_hint.empty()) want_front.push_back("argument-hint: \"" + pack.argument_hint + "\"");
    EXPECT_EQ(std::vector<std::string>(front.begin(), front.end()), want_front);
    ASSERT_LT(closing + 2, lines.size());
    EXPECT_EQ(lines[closing], "---");
    EXPECT_EQ(lines[closing + 1], "") << "one blank line after the front matter";
    EXPECT_EQ(lines[closing + 2], "# " + pack.folder) << "the instructions open with the pack's name";

    std::vector<std::string> want_templates;
    for (const PageSize& tpl : pack.templates) {
      want_templates.push_back(tpl.name);
      std::string body = ReadAsset(dir / "templates" / tpl.name);
      ExpectSizeNear(tpl.name, body.size(), tpl.bytes);
    }
    const std::vector<std::string> want_entries = pack.templates.empty()
                                                      ? std::vector<std::string>{"SKILL.md"}
                                                      : std::vector<std::string>{"SKILL.md", "templates"};
    EXPECT_EQ(Entries(dir), want_entries);
    if (!pack.templates.empty()) {
      EXPECT_EQ(Entries(dir / "templates"), want_templates);
    }
  }
}

// The plan and debug creation fills exactly these fields; the README
// templates must open with the front matter that the status listing reads.
TEST(SkillPacks, PlanAndDebugTemplatesUseOnlyTheFieldsThatCreationFills) {
  const std::set<std::string> fields = {"{{number}}", "{{title}}", "{{slug}}",   "{{status}}",          "{{severity}}",
                                        "{{source}}", "{{date}}",  "{{goal}}",   "{{one_line_symptom}}"};
  for (const auto& [pack, files] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"plivex-plan", {"README.md.tpl", "DESIGN.md.tpl", "TESTS.md.tpl", "TASKS.md.tpl", "NOTES.md.tpl"}},
           {"plivex-debug",
            {"README.md.tpl", "SYMPTOMS.md.tpl", "INVESTIGATION.md.tpl", "FIX.md.tpl", "NOTES.md.tpl"}}}) {
    for (const std::string& file : files) {
      SCOPED_TRACE(pack + "/" + file);
      std::string text = ReadAsset(kAssets / "skills" / pack / "templates" / file);
      for (std::size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at + 2)) {
        std::size_t end = text.find("}}", at);
        ASSERT_NE(end, std::string::npos);
        std::string field = text.substr(at, end + 2 - at);
        EXPECT_TRUE(fields.contains(field)) << "a field that plan and debug creation does not fill: " << field;
      }
    }
    std::string readme = ReadAsset(kAssets / "skills" / pack / "templates" / "README.md.tpl");
    std::vector<std::string_view> lines = Lines(readme);
    std::size_t closing = 0;
    std::vector<std::string> keys;
    for (std::string_view line : FrontMatter(lines, closing)) keys.emplace_back(line.substr(0, line.find(':')));
    std::vector<std::string> want = pack == "plivex-plan"
                                        ? std::vector<std::string>{"plan", "title", "slug", "status", "branch",
                                                                   "created", "updated"}
                                        : std::vector<std::string>{"debug", "title", "slug", "status", "severity",
                                                                   "source", "branch", "created", "updated"};
    EXPECT_EQ(keys, want) << pack;
  }
}

// ---------------------------------------------------------------------------
// Names that pages cite must exist.

const std::set<std::string> kCommands = {"init",   "validate", "diff", "status", "generate", "export",
                                         "reset",  "list",     "add",  "schema", "mcp",      "skills",
                                         "gui",    "version",  "help", "completion"};
// The workflow skills' prompt names, as slash commands cite them.
const std::set<std::string> kPrompts = {"complete", "debug", "execute", "fix_docs", "init",
                                        "plan",     "quick", "resume",  "status"};
const std::set<std::string> kTools = {"plivex_guide",    "plivex_list_schemas", "plivex_get_schema",
                                      "plivex_list_types", "plivex_validate",   "plivex_domains_list",
                                      "plivex_domain"};

TEST(Content, CitedCommandsToolsAndSlashCommandsExist) {
  auto pages = GuideAndRulesPages();
  auto skills = SkillTexts();
  pages.insert(pages.end(), skills.begin(), skills.end());
  for (const auto& [name, text] : pages) {
    SCOPED_TRACE(name);
    for (std::size_t at = text.find("/mcp__plivex__"); at != std::string::npos;
         at = text.find("/mcp__plivex__", at + 1)) {
      std::size_t begin = at + std::string_view("/mcp__plivex__").size();
      std::size_t end = begin;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      EXPECT_TRUE(kPrompts.contains(text.substr(begin, end - begin))) << text.substr(at, end - at);
    }
    for (std::size_t at = text.find("plivex_"); at != std::string::npos; at = text.find("plivex_", at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_')) continue;
      std::size_t end = at;
      while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
      EXPECT_TRUE(kTools.contains(text.substr(at, end - at))) << text.substr(at, end - at);
    }
    // `plivex <command>` in running text.
    for (std::size_t at = text.find("`plivex "); at != std::string::npos; at = text.find("`plivex ", at + 1)) {
      std::size_t begin = at + std::string_view("`plivex ").size();
      std::size_t end = begin;
      while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
      if (end == begin) continue;  // a flag or placeholder follows
      EXPECT_TRUE(kCommands.contains(text.substr(begin, end - begin))) << text.substr(at, end - at + 10);
    }
  }
}

// ---------------------------------------------------------------------------
// Examples.

struct Block {
  std::string page;
  std::string lang;
  std::string text;
  std::size_t line;  // 1-based line of the opening fence
};

std::vector<Block> FencedBlocks(const std::string& page, std::string_view text) {
  std::vector<Block> blocks;
  std::vector<std::string_view> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].starts_with("```") || lines[i].starts_with("````")) continue;
    Block block{page, std::string(lines[i].substr(3)), "", i + 1};
    for (++i; i < lines.size() && lines[i] != "```"; ++i) {
      block.text.append(lines[i]);
      block.text.push_back('\n');
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// A small project that the examples may refer to.
testing::FileTree ExampleProject() {
  return {
      {"plivex.yaml",
       "connections:\n  default:\n    driver: mysql\n    migrations:\n      - type: laravel\n"
       "        path: database/migrations\n        stableTimestamps: true\n"
       "locale:\n  locales: [en, ja]\n  defaultLocale: en\n  fallbackLocale: en\ncompoundTypes: [japan]\n"},
      {"schemas/User.yaml",
       "options:\n  authenticatable: true\nproperties:\n  name:\n    type: String\n  email:\n    type: Email\n"
       "    unique: true\n  role:\n    type: String\n    length: 20\n"},
      {"schemas/Post.yaml",
       "properties:\n  title:\n    type: String\n  status:\n    type: EnumRef\n    enum: PostStatus\n"
       "    default: draft\n  author:\n    type: Association\n    relation: ManyToOne\n    target: User\n"
       "  tags:\n    type: Association\n    relation: ManyToMany\n    target: Tag\n"},
      {"schemas/Category.yaml", "properties:\n  name:\n    type: String\n"},
      {"schemas/Tag.yaml", "properties:\n  name:\n    type: String\n"},
      {"schemas/Comment.yaml",
       "properties:\n  body:\n    type: Text\n  post:\n    type: Association\n    relation: ManyToOne\n"
       "    target: Post\n"},
      {"schemas/PostStatus.yaml", "kind: enum\nvalues: [draft, published, archived]\n"},
  };
}

const std::set<std::string> kSchemaKeys = {"connection", "kind",       "target", "priority", "pivotFor", "displayName",
                                           "titleIndex", "group",      "options", "properties", "values", "policies"};
const std::set<std::string> kConfigKeys = {"input",    "schemasDir", "packages", "lockFilePath", "connections",
                                           "default",  "locale",     "compoundTypes", "codegen", "file",
                                           "audit",    "workspace",  "package",  "packageMeta", "workflow",
                                           "verbose"};

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::vector<std::string> TopLevelKeys(std::string_view yaml) {
  std::vector<std::string> keys;
  for (std::string_view line : Lines(yaml)) {
    if (line.empty() || line[0] == ' ' || line[0] == '#' || line[0] == '-') continue;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) keys.emplace_back(line.substr(0, colon));
  }
  return keys;
}

enum class Shape { kSchema, kConfig, kProperties, kMixed };

Shape ShapeOf(const std::vector<std::string>& keys) {
  bool schema = false, config = false, other = false;
  for (const std::string& key : keys) {
    if (kSchemaKeys.contains(key)) schema = true;
    else if (kConfigKeys.contains(key)) config = true;
    else other = true;
  }
  if (other) return schema || config ? Shape::kMixed : Shape::kProperties;
  if (schema && config) return Shape::kMixed;
  return config ? Shape::kConfig : Shape::kSchema;
}

// "schemas/blog/Post.yaml" from a first line "# schemas/blog/Post.yaml".
std::string NamedFile(std::string_view yaml) {
  std::string_view first = Lines(yaml).empty() ? std::string_view{} : Lines(yaml)[0];
  if (first.starts_with("# schemas/") && (first.ends_with(".yaml") || first.ends_with(".yml"))) {
    return std::string(first.substr(2));
  }
  return {};
}

std::string Stem(std::string_view path) {
  std::string_view base = path.substr(path.rfind('/') + 1);
  return std::string(base.substr(0, base.find('.')));
}

// Puts a schema file into the project, replacing any schema of the same name.
void PlaceSchema(testing::FileTree& files, const std::string& path, const std::string& text) {
  std::erase_if(files, [&](const auto& entry) {
    return entry.first.starts_with("schemas/") && Stem(entry.first) == Stem(path);
  });
  files[path] = text;
}

// The package directories that a configuration example names, so that its
// packages resolve: a root with its own plivex.yaml and schemas folder for
// each `path`, an empty folder for each `schemasDir`.
void AddPackageDirectories(testing::FileTree& files, std::string_view config) {
  bool in_packages = false;
  for (std::string_view line : Lines(config)) {
    if (!line.empty() && line[0] != ' ' && line[0] != '#' && line[0] != '-') in_packages = line.starts_with("packages:");
    if (!in_packages) continue;
    std::string_view rest = TrimLeft(line);
    if (rest.starts_with("- ")) rest = TrimLeft(rest.substr(2));
    for (std::string_view key : {"path:", "schemasDir:"}) {
      if (!rest.starts_with(key)) continue;
      std::string dir(TrimLeft(rest.substr(key.size())));
      if (key == "path:") {
        files[dir + "/plivex.yaml"] = "schemasDir: ./schemas\n";
        files[dir + "/schemas/README.md"] = "schemas of the package\n";
      } else {
        files[dir + "/README.md"] = "schemas of the package\n";
      }
    }
  }
}

// The schema sets that a configuration example's workspace names, as empty
// folders, so that `validate` can read each project's sets.
void AddWorkspaceSetDirectories(testing::FileTree& files, std::string_view config) {
  bool in_workspace = false, in_sets = false;
  for (std::string_view line : Lines(config)) {
    if (!line.empty() && line[0] != ' ' && line[0] != '#') in_workspace = line.starts_with("workspace:");
    if (line.starts_with("  ") && !line.starts_with("   ")) in_sets = in_workspace && line == "  schemas:";
    std::string_view rest = TrimLeft(line);
    if (in_sets && rest.starts_with("path:")) files[std::string(TrimLeft(rest.substr(5))) + "/README.md"] = "a set\n";
  }
}

// Loads a project with the strict readers and validates it.
void ExpectValid(const testing::FileTree& files, const std::string& examples) {
  SCOPED_TRACE(examples);
  Project project(files);
  testing::RunResult run = project.Run({"validate"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("schemas are valid."), std::string::npos) << run.out << run.err;
}

// Schema examples of a page are validated together, a batch at a time, so
// that a page costs a few runs of the program instead of one per example; a
// batch ends before an example that would replace a schema an earlier
// example of the batch wrote. Configuration examples run alone.
TEST(Content, EveryYamlExampleLoadsAndValidates) {
  int checked = 0;
  for (const auto& [page, text] : GuideAndRulesPages()) {
    // Schemas named earlier on a page may be referred to by later examples.
    testing::FileTree context = ExampleProject();
    testing::FileTree batch;
    std::set<std::string> written;
    std::string trace;
    int unnamed = 0;
    auto flush = [&] {
      if (!trace.empty()) ExpectValid(batch, trace);
      written.clear();
      trace.clear();
    };
    for (const Block& block : FencedBlocks(page, text)) {
      if (block.lang != "yaml") continue;
      std::string where = page + ":" + std::to_string(block.line) + "\n" + block.text;
      Shape shape = ShapeOf(TopLevelKeys(block.text));
      EXPECT_NE(shape, Shape::kMixed) << "an example is a schema file, a configuration or properties, not a mix\n"
                                      << where;
      ++checked;
      if (shape == Shape::kMixed) continue;
      if (shape == Shape::kConfig) {
        // A configuration example may name a connection other than the
        // project's; the example schemas then belong to no configured one.
        testing::FileTree files = context;
        files["plivex.yaml"] = block.text;
        AddPackageDirectories(files, block.text);
        AddWorkspaceSetDirectories(files, block.text);
        ExpectValid(files, where);
        continue;
      }
      std::string named = shape == Shape::kSchema ? NamedFile(block.text) : std::string();
      std::string path = named.empty() ? "schemas/Example" + std::to_string(++unnamed) + ".yaml" : named;
      std::string content = block.text;
      if (shape == Shape::kProperties) {
        content = "properties:\n";
        for (std::string_view line : Lines(block.text)) content.append(line.empty() ? "" : "  ").append(line).push_back('\n');
      }
      if (written.contains(Stem(path))) flush();
      if (trace.empty()) batch = context;
      PlaceSchema(batch, path, content);
      written.insert(Stem(path));
      trace += where + "\n";
      if (!named.empty()) PlaceSchema(context, named, content);
    }
    flush();
  }
  EXPECT_GT(checked, 0);
}

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (char c : line) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      else word.push_back(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ' ') {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// Every command line a page shows: the lines of `bash` blocks that start
// with "plivex", and inline code spans that hold a whole command line (no
// <placeholder>, no "..."), each once.
std::set<std::string> CommandLines(const std::vector<std::pair<std::string, std::string>>& pages) {
  std::set<std::string> lines;
  for (const auto& [page, text] : pages) {
    for (const Block& block : FencedBlocks(page, text)) {
      if (block.lang != "bash") continue;
      for (std::string_view line : Lines(block.text)) {
        if (line.starts_with("plivex ")) lines.emplace(line.substr(0, line.find("  #")));
      }
    }
    for (std::size_t at = text.find("`plivex "); at != std::string::npos; at = text.find("`plivex ", at + 1)) {
      std::size_t end = text.find('`', at + 1);
      if (end == std::string::npos) break;
      std::string span = text.substr(at + 1, end - at - 1);
      if (span.find_first_of("<[") != std::string::npos || span.find("...") != std::string::npos) continue;
      lines.insert(span);
    }
  }
  return lines;
}

// Commands the program does not have yet; their lines are checked for a
// known command name only. `gui` and `mcp` serve until stopped and are never
// run here.
const std::set<std::string> kNotBuiltYet = {"skills", "status"};
const std::set<std::string> kServers = {"gui", "mcp"};

// A line that creates files runs in a fresh project of its own, so that one
// line's new schema does not make the next line's creation fail: `init` in
// an empty directory, `add` in the example project, where a field goes to a
// schema that an earlier line of the page created, made first when missing.
void ExpectRunsInAFreshProject(const std::vector<std::string>& args, std::size_t command) {
  Project fresh(args[command] == "init" ? testing::FileTree{} : ExampleProject());
  if (args.size() > command + 2 && args[command] == "add" && args[command + 1] == "field") {
    const std::string& schema = args[command + 2];
    if (!fresh.Exists("schemas/" + schema + ".yaml")) {
      testing::RunResult made = fresh.Run({"add", "schema", schema});
      ASSERT_EQ(made.status, 0) << made.out << made.err;
    }
  }
  testing::RunResult run = fresh.Run(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST(Content, EveryCommandLineShownRuns) {
  // A generated project, so that diff and --check have nothing pending.
  Project project(ExampleProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);

  auto pages = GuideAndRulesPages();
  auto skills = SkillTexts();
  pages.insert(pages.end(), skills.begin(), skills.end());
  std::set<std::string> not_run;
  for (const std::string& line : CommandLines(pages)) {
    SCOPED_TRACE(line);
    std::vector<std::string> words = Words(line);
    ASSERT_GE(words.size(), 2u);
    std::vector<std::string> args(words.begin() + 1, words.end());
    // The command is the first word that is neither a flag nor the value of
    // the one persistent flag that takes a value.
    auto command = args.begin();
    while (command != args.end() && command->starts_with("-")) {
      command += (*command == "-c" || *command == "--config") ? 2 : 1;
    }
    if (command != args.end()) {  // a line of flags alone (`plivex --help`) runs as it is
      EXPECT_TRUE(kCommands.contains(*command)) << *command;
      if (kNotBuiltYet.contains(*command) || kServers.contains(*command)) {
        not_run.insert(line);
        continue;
      }
      if (*command == "init" || *command == "add") {
        ExpectRunsInAFreshProject(args, command - args.begin());
        continue;
      }
    }
    testing::RunResult run = project.Run(args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  for (const std::string& line : not_run) std::printf("not run: %s\n", line.c_str());
}

}  // namespace
}  // namespace plivex::e2e
