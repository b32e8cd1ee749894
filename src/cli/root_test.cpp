// The program as users run it: exact standard output, standard error and exit
// status of the built binary.

#include "cli/root.h"

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/global_flags.h"
#include "cli/help.h"
#include "testing/testing.h"

namespace plivex::cli {
namespace {

using plivex::testing::RunPlivex;
using plivex::testing::RunResult;

// The version test spells out the same line as its own literal, so a new version number has to be
// changed in both places.
constexpr std::string_view kBanner = "plivex v5.9.8\n";

// Builds the expected help in this process from a fresh command tree, so the binary is compared
// with the same HelpText code and not with a stored copy. An empty list gives the root's help;
// {"add", "field"} steps from the root to add and then to field. Each word must name a direct
// child of the command before it, since the result is used at once.
std::string HelpOf(std::vector<std::string> words) {
  // Declared before the tree because locals are destroyed in reverse order, so the flags outlive
  // the commands bound to them.
  GlobalFlags flags;
  std::unique_ptr<Command> root = NewRootCmd(flags);
  const Command* command = root.get();
  for (const std::string& word : words) command = command->FindChild(word);
  return HelpText(*command);
}

// The trace text that identifies the failing case; the first argument gets no blank in front of
// it.
std::string ArgsLine(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
  return out;
}

// Runs the built binary once per row and compares both streams and the status in full. The rows
// share one project directory, so a command that wrote a file there could change the outcome of
// the rows after it.
TEST(Program, PrintsBannerAndErrorsByTheRules) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  // A string is needed here because a string_view cannot be joined to a literal with +.
  const std::string banner(kBanner);
  // The expected texts also fix the order of steps. `add schema User` passes parsing, prints the
  // banner and then fails in its action, while `add schema` without a name fails the argument
  // count before the pre-run hook, so its error stands alone.
  const Case cases[] = {
      // Commands outside the skip set announce themselves first.
      {{"--config", "/nonexistent/plivex.yaml", "export", "--output", "x.xlsx"},
       banner + "Error: loading config: reading config file: open /nonexistent/plivex.yaml: no such file or directory\n",
       1},
      {{"add", "schema", "User"}, banner + "Error: schema file already exists: schemas/User.yaml\n", 1},
      {{"--config", "other.yaml", "init"}, banner + "Error: plivex.yaml already exists\n", 1},
      // The skip set: no banner.
      // The server ends with its input, which is empty here.
      {{"mcp"}, "", 0},
      {{"--config", "/nonexistent/plivex.yaml", "gui", "--no-open"},
       "Error: loading config: reading config file: open /nonexistent/plivex.yaml: no such file or directory\n", 1},
      {{"--config", "/nonexistent/plivex.yaml", "ui"},
       "Warning: 'plivex ui' is deprecated. Use 'plivex gui' instead.\n"
       "Error: loading config: reading config file: open /nonexistent/plivex.yaml: no such file or directory\n",
       1},
      // Parse errors: one line, no usage, no banner.
      {{"nosuch"}, "Error: unknown command \"nosuch\" for \"plivex\"\n", 1},
      {{"generate", "--nosuch"}, "Error: unknown flag: --nosuch\n", 1},
      {{"validate", "-x"}, "Error: unknown shorthand flag: 'x' in -x\n", 1},
      {{"validate", "--config"}, "Error: flag needs an argument: --config\n", 1},
      {{"gui", "--port", "http"}, "Error: invalid argument \"http\" for \"--port\" flag: not an integer\n", 1},
      {{"add", "schema"}, "Error: accepts 1 arg(s), received 0\n", 1},
      {{"add", "schema", "A", "B"}, "Error: accepts 1 arg(s), received 2\n", 1},
      {{"add", "enum", "Status"}, "Error: accepts 2 arg(s), received 1\n", 1},
      {{"add", "field"}, "Error: accepts between 1 and 3 arg(s), received 0\n", 1},
      {{"add", "field", "User", "name", "String", "extra"}, "Error: accepts between 1 and 3 arg(s), received 4\n", 1},
      {{"add", "nosuch"}, "Error: unknown command \"nosuch\" for \"plivex add\"\n", 1},
      {{"help", "nosuch"}, "Error: unknown command \"nosuch\" for \"plivex\"\n", 1},
  };
  // A project whose files make the commands that work fail without writing.
  plivex::testing::TempDir project;
  // schemas/User.yaml stops `add schema User`, and plivex.yaml stops `init` even though that row's
  // --config names other.yaml.
  project.Write({{"plivex.yaml", "schemasDir: ./schemas\n"}, {"schemas/User.yaml", "properties: {}\n"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsLine(c.args));
    RunResult result = RunPlivex({.args = c.args, .dir = project.path()});
    // Failing commands must leave standard output empty too, so a caller that captures it gets no
    // error text. EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
}

// The line has the same text as the banner but arrives on the other stream. Because version is in
// the skip set, it appears once and standard error stays empty.
TEST(Program, VersionPrintsOneLineOnStandardOutputOnly) {
  RunResult result = RunPlivex({.args = {"version"}});
  EXPECT_EQ(result.out, "plivex v5.9.8\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(Program, CommandsWithoutActionPrintTheirHelpAndSucceed) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> help_of;
  };
  // The bare root, add and skills are not in the banner's skip set, yet each row expects empty
  // standard error: printing help in place of an action must not announce the program. The second
  // list holds the words that HelpOf follows.
  const Case cases[] = {
      {{}, {}},
      {{"--help"}, {}},
      {{"-h"}, {}},
      {{"help"}, {}},
      {{"-v"}, {}},
      {{"add"}, {"add"}},
      {{"help", "add"}, {"add"}},
      {{"add", "schema", "--help"}, {"add", "schema"}},  // before the argument count is checked
      {{"help", "add", "field"}, {"add", "field"}},
      {{"skills"}, {"skills"}},
      {{"completion"}, {"completion"}},
      {{"validate", "-h"}, {"validate"}},
      {{"help", "ui"}, {"ui"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsLine(c.args));
    RunResult result = RunPlivex({.args = c.args});
    EXPECT_EQ(result.out, HelpOf(c.help_of));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

// The names listed under "Available Commands:" of `plivex --help`.
std::vector<std::string> ListedCommands(const std::string& help) {
  // Lines before the heading are passed over, and the first empty line after it ends the list. A
  // help text without the heading gives an empty result.
  std::vector<std::string> names;
  std::istringstream lines(help);
  std::string line;
  bool listing = false;
  while (std::getline(lines, line)) {
    if (line == "Available Commands:") {
      listing = true;
    } else if (listing && line.empty()) {
      break;
    } else if (listing) {
      std::istringstream words(line);
      std::string name;
      // Extraction skips the line's indentation and stops at the next blank, which leaves the
      // description out.
      words >> name;
      names.push_back(name);
    }
  }
  return names;
}

TEST(Program, HelpListsEveryVisibleCommandButNotUi) {
  RunResult result = RunPlivex({.args = {"--help"}});
  ASSERT_EQ(result.status, 0);
  // Comparing whole vectors makes the order part of the check, and a command added to the tree
  // must be added here unless it is hidden as ui is.
  EXPECT_EQ(ListedCommands(result.out),
            (std::vector<std::string>{"init", "validate", "diff", "status", "generate", "export", "reset", "list",
                                      "add", "schema", "mcp", "skills", "gui", "version", "completion", "help"}));
}

// The help names what the program does today: every output, and the GUI's
// database browser, which is there.
TEST(Program, HelpTextsNameWhatTheProgramDoes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {{"--help"}, {"Laravel PHP migration files", "Raw SQL files", "Go structs", "Prisma schema", "schemas.json",
                    "TypeScript", "Excel"}},
      {{"help", "gui"}, {"Database browser: connections, tables, row editing and an SQL console"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ArgsLine(c.args));
    RunResult result = RunPlivex({.args = c.args});
    EXPECT_EQ(result.status, 0);
    // Each phrase may stand at any place in the help, so its layout can change without breaking
    // this test.
    for (const std::string& text : c.named) EXPECT_THAT(result.out, ::testing::HasSubstr(text));
    EXPECT_THAT(result.out, ::testing::Not(::testing::HasSubstr("coming in")));
  }
}

// The skip set looks at the running command's own name. With a shell given, that name is the
// shell's and not completion, so the banner appears; it goes to standard error and the script on
// standard output can be loaded as it is.
TEST(Program, CompletionScriptGoesToStandardOutputAndBannerToStandardError) {
  for (std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    RunResult result = RunPlivex({.args = {"completion", shell}});
    // zsh looks for #compdef on the first line of a completion file, hence the second accepted
    // opening.
    EXPECT_TRUE(result.out.starts_with("# " + shell + " completion for plivex\n") ||
                result.out.starts_with("#compdef plivex\n"))
        << result.out.substr(0, 80);
    EXPECT_EQ(result.err, kBanner);
    EXPECT_EQ(result.status, 0);
  }
}

TEST(ChangesPendingError, IsOneSharedValueOfItsKind) {
  const Error& error = ChangesPendingError();
  // Comparing addresses shows that both calls hand out the same object and not equal copies.
  EXPECT_EQ(&error, &ChangesPendingError());
  EXPECT_EQ(error.message(), "schema changes pending");
  // Wrapping adds context but must keep the kind, since callers recognize pending changes by kind
  // after the error has passed through other layers.
  EXPECT_TRUE(Error::Wrap("diff", error).Is(ErrorKind::kChangesPending));
}

}  // namespace
}  // namespace plivex::cli
