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

TEST(Content, EveryYamlExampleLoadsAndValidates) {
  int checked = 0;
  for (const auto& [page, text] : GuideAndRulesPages()) {
    // Schemas named earlier on a page may be referred to by later examples.
    testing::FileTree context = ExampleProject();
    for (const Block& block : FencedBlocks(page, text)) {
      if (block.lang != "yaml") continue;
      SCOPED_TRACE(page + ":" + std::to_string(block.line) + "\n" + block.text);
      testing::FileTree files = context;
      Shape shape = ShapeOf(TopLevelKeys(block.text));
      ASSERT_NE(shape, Shape::kMixed) << "an example is a schema file, a configuration or properties, not a mix";
      std::string named = NamedFile(block.text);
      switch (shape) {
        case Shape::kConfig:
          files["plivex.yaml"] = block.text;
          AddPackageDirectories(files, block.text);
          break;
        case Shape::kSchema:
          PlaceSchema(files, named.empty() ? "schemas/Example.yaml" : named, block.text);
          if (!named.empty()) PlaceSchema(context, named, block.text);
          break;
        case Shape::kProperties: {
          std::string wrapped = "properties:\n";
          for (std::string_view line : Lines(block.text)) {
            wrapped.append(line.empty() ? "" : "  ").append(line).push_back('\n');
          }
          PlaceSchema(files, "schemas/Example.yaml", wrapped);
          break;
        }
        case Shape::kMixed:
          break;
      }
      // A configuration example may name a connection other than the
      // project's; its schemas then go to that connection's default.
      Project project(files);
      testing::RunResult run = project.Run({"validate"});
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_NE(run.out.find("schemas are valid."), std::string::npos) << run.out << run.err;
      ++checked;
    }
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
const std::set<std::string> kNotBuiltYet = {"init", "add", "schema", "skills", "status", "export"};
const std::set<std::string> kServers = {"gui", "mcp"};

TEST(Content, EveryCommandLineShownRuns) {
  // A generated project, so that diff and --check have nothing pending.
  Project project(ExampleProject());
  ASSERT_EQ(project.Run({"generate"}).status, 0);

  std::set<std::string> not_run;
  for (const std::string& line : CommandLines(GuideAndRulesPages())) {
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
    ASSERT_LT(command - args.begin(), static_cast<std::ptrdiff_t>(args.size()));
    EXPECT_TRUE(kCommands.contains(*command)) << *command;
    if (kNotBuiltYet.contains(*command) || kServers.contains(*command)) {
      not_run.insert(line);
      continue;
    }
    testing::RunResult run = project.Run(args);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  for (const std::string& line : not_run) std::printf("not run: %s\n", line.c_str());
}

}  // namespace
}  // namespace plivex::e2e
