/*
 * Checks the generated completion scripts against the program's own command tree. The bash script
 * is written to a temporary directory, loaded by a real bash and asked for its answers, with
 * COMP_WORDS and COMP_CWORD set by hand as bash would set them. The scripts of the other shells
 * are only searched for expected lines.
 */
#include "cli/completion.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/root.h"
#include "testing/testing.h"

namespace plivex::cli {
namespace {

using plivex::testing::TempDir;

// `flags` is declared before the tree that refers to it, and the temporary tree lives until the
// generator has returned its string.
std::string Script(std::string (*generate)(const Command&)) {
  GlobalFlags flags;
  return generate(*NewRootCmd(flags));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What bash offers for the last word of `words`, sorted.
std::vector<std::string> BashCompletions(const TempDir& dir, const std::vector<std::string>& words) {
  // Each word is put between single quotes unescaped, so a test word must not contain one. The
  // last word is the one under the cursor, so `words` must not be empty; {"plivex", "add", ""}
  // gives COMP_CWORD=2.
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  std::string program = "source " + dir.Join("plivex.bash") + "\nCOMP_WORDS=(" + array +
                        ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                        "\n_plivex\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  plivex::testing::RunResult result = plivex::testing::RunProgram("/bin/bash", {.args = {"-c", program}});
  // The error output must be empty too, since a syntax error in the script would show up there.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> lines = Lines(result.out);
  // With no completions printf still prints one blank line, which must not count as an offer.
  std::erase(lines, "");
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(BashCompletion, OffersCommandsAndFlagsOfTheCommandPath) {
  TempDir dir;
  dir.Write({{"plivex.bash", Script(BashCompletion)}});
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> want;
  };
  // The -c case shows that a flag's value is skipped: skills.yaml is passed over and skills still
  // leads to list.
  const Case cases[] = {
      {{"plivex", "ge"}, {"generate"}},
      {{"plivex", "u"}, {}},  // ui is hidden
      {{"plivex", "add", ""}, {"enum", "field", "schema"}},
      {{"plivex", "-c", "skills.yaml", "skills", ""}, {"list"}},
      {{"plivex", "add", "schema", "--t"}, {"--table-name"}},
      {{"plivex", "schema", "--"}, {"--config", "--help", "--verbose"}},  // not the flags of add schema
      {{"plivex", "export", "-"}, {"--config", "--help", "--output", "--verbose", "-c", "-h", "-o", "-v"}},
      {{"plivex", "generate", "--connection", ""}, {}},  // a value: left to file name completion
      {{"plivex", "completion", "p"}, {"powershell"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(BashCompletions(dir, c.words), c.want);
  }
}

// The other shells are not installed here; their scripts are checked for the
// lines that carry the tree.
TEST(Completion, ScriptsOfOtherShellsCarryTheTree) {
  struct Case {
    std::string shell;
    std::string (*generate)(const Command&);
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"zsh",
       ZshCompletion,
       {"#compdef plivex", "    (\"plivex add\")", "        'schema:Create a new schema file'",
        "        '--no-open:Don'\\''t open browser automatically'", "  compdef _plivex plivex"}},
      {"fish",
       FishCompletion,
       {"complete -c plivex -n '__plivex_at \"plivex add\"' -a schema -d 'Create a new schema file'",
        "complete -c plivex -n '__plivex_at \"plivex export\"' -s o -l output -r -F -d 'Output file path'",
        "complete -c plivex -n '__plivex_at \"plivex gui\"' -l no-open -d 'Don\\'t open browser automatically'"}},
      {"powershell",
       PowerShellCompletion,
       {"Register-ArgumentCompleter -Native -CommandName 'plivex' -ScriptBlock {",
        "        'plivex add' {", "                @{ N = 'schema'; H = 'Create a new schema file' },",
        "                @{ N = '--no-open'; H = 'Don''t open browser automatically' },"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    std::vector<std::string> lines = Lines(Script(c.generate));
    // A line must match in full, with its indentation and any trailing comma.
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    // The hidden ui command is not offered.
    for (const std::string& line : lines) EXPECT_EQ(line.find("Deprecated"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace plivex::cli
