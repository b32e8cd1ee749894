/*
 * Checks how arguments become a command run, mostly through tables of cases, with the current
 * arguments traced so that a failure names its case. The parse tests use the real plivex tree and
 * look in two places: the returned command with its positional arguments, and the flag record that
 * Parse fills as a side effect. The run tests use a small tree whose hook and actions log
 * themselves, so order and omission can be compared. Argument counting and help layout are tested
 * directly, without parsing.
 */
#include "cli/parser.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/help.h"
#include "cli/root.h"

namespace plivex::cli {
namespace {

std::string JoinedArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) out += (out.empty() ? "" : " ") + arg;
  return out;
}

// The real tree, parsed once per case.
class ParseTest : public ::testing::Test {
 protected:
  // Flag values do not come back in the result; they land in flags_, which the tree points into.
  Result<ParsedCommand> ParseArgs(const std::vector<std::string>& args) { return Parse(*root_, args); }

  // Declared before root_, because members are initialised in order and the tree takes the
  // addresses of these fields as flag targets.
  GlobalFlags flags_;
  std::unique_ptr<Command> root_ = NewRootCmd(flags_);
};

TEST_F(ParseTest, PersistentFlagsWorkBeforeAndAfterTheCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string config;
    bool verbose;
    std::string command;
  };
  // Normalize splits "-c=other.yaml" into "-c" and "other.yaml", and "--config=" into "--config"
  // and an empty string. With -c on both sides of the command, the root's a.yaml is stored first
  // and validate's b.yaml over it. In "-vc x.yaml" the boolean v takes nothing, so c gets the next
  // token.
  const Case cases[] = {
      {{"validate"}, "plivex.yaml", false, "plivex validate"},
      {{"--config", "other.yaml", "validate"}, "other.yaml", false, "plivex validate"},
      {{"validate", "-c", "other.yaml"}, "other.yaml", false, "plivex validate"},
      {{"validate", "--config=other.yaml"}, "other.yaml", false, "plivex validate"},
      {{"-c=other.yaml", "validate"}, "other.yaml", false, "plivex validate"},
      {{"-cother.yaml", "validate"}, "other.yaml", false, "plivex validate"},
      {{"--config=", "validate"}, "", false, "plivex validate"},
      {{"-c", "a.yaml", "validate", "-c", "b.yaml"}, "b.yaml", false, "plivex validate"},
      {{"-v", "add", "schema", "User"}, "plivex.yaml", true, "plivex add schema"},
      {{"add", "schema", "User", "--verbose"}, "plivex.yaml", true, "plivex add schema"},
      {{"add", "-vc", "x.yaml", "field", "User"}, "x.yaml", true, "plivex add field"},
      {{"skills", "list", "--verbose=false"}, "plivex.yaml", false, "plivex skills list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinedArgs(c.args));
    // Parse stores only the flags that were given, so without this a value from the previous case
    // would remain. Assigning in place keeps the addresses held by the tree valid.
    flags_ = GlobalFlags{};
    Result<ParsedCommand> parsed = ParseArgs(c.args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->command->Path(), c.command);
    EXPECT_EQ(flags_.config, c.config);
    EXPECT_EQ(flags_.verbose, c.verbose);
  }
}

TEST_F(ParseTest, GenerateFlagsLandInTheSharedRecord) {
  ASSERT_TRUE(ParseArgs({"generate", "--force", "--reset", "--check", "--cleanup-legacy", "--migrations-only",
                         "--connection", "main", "--project=api", "--list-projects"}));
  const GenerateFlags& g = flags_.generate;
  EXPECT_TRUE(g.force);
  EXPECT_TRUE(g.reset);
  EXPECT_TRUE(g.check);
  EXPECT_TRUE(g.cleanup_legacy);
  EXPECT_TRUE(g.migrations_only);
  EXPECT_EQ(g.connection, "main");
  EXPECT_EQ(g.project, "api");
  EXPECT_TRUE(g.list_projects);

  flags_ = GlobalFlags{};
  // The last occurrence wins, so force ends false; "1" is one of the accepted spellings of true.
  ASSERT_TRUE(ParseArgs({"generate", "--force", "--force=false", "--check=1"}));
  EXPECT_FALSE(flags_.generate.force);
  EXPECT_TRUE(flags_.generate.check);
}

TEST_F(ParseTest, PositionalArgumentsReachTheCommandAsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::vector<std::string> positional;
  };
  // The root takes at most one subcommand, so after generate the word validate stays positional
  // although it names a command. A lone "-" is too short to count as a flag. What follows "--" is
  // cut off before CLI11 runs and appended afterwards.
  const Case cases[] = {
      {{"add", "schema", "User"}, "plivex add schema", {"User"}},
      {{"add", "schema", "schema"}, "plivex add schema", {"schema"}},
      {{"add", "enum", "Status", "[a,b]"}, "plivex add enum", {"Status", "[a,b]"}},
      {{"add", "field", "User", "-", "String"}, "plivex add field", {"User", "-", "String"}},
      {{"generate", "list", "validate"}, "plivex generate", {"list", "validate"}},
      {{"validate", "--", "--force", "-x"}, "plivex validate", {"--force", "-x"}},
      {{"help", "add", "schema"}, "plivex help", {"add", "schema"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinedArgs(c.args));
    Result<ParsedCommand> parsed = ParseArgs(c.args);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_EQ(parsed->command->Path(), c.command);
    EXPECT_EQ(parsed->args, c.positional);
    EXPECT_FALSE(parsed->help);
  }
}

// The flag is counted on the root here, yet it covers the whole picked path: StoreValues changes
// its help result only at nodes where help was given, so the nodes below leave it true.
TEST_F(ParseTest, HelpFlagPicksTheCommandItFollows) {
  Result<ParsedCommand> parsed = ParseArgs({"--help", "add", "enum"});
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
  EXPECT_EQ(parsed->command->Path(), "plivex add enum");
  EXPECT_TRUE(parsed->help);
}

TEST_F(ParseTest, ParseErrorsAreWordedByUs) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Unknown words are looked for along the whole path before unknown flags, so "nosuch --bad"
  // complains about nosuch. In "add -- schema" CLI11 never sees the word; add stays the picked
  // command and the check at the end of Parse rejects the argument. For "-yc" the missing value
  // belongs to c, the last letter of the last token. "-y=no" is rewritten to "--yes=no", as y
  // takes no value of its own, and the message shows both forms.
  const Case cases[] = {
      {{"nosuch"}, "unknown command \"nosuch\" for \"plivex\""},
      {{"nosuch", "--bad"}, "unknown command \"nosuch\" for \"plivex\""},
      {{"add", "nosuch"}, "unknown command \"nosuch\" for \"plivex add\""},
      {{"add", "--", "schema"}, "unknown command \"schema\" for \"plivex add\""},
      {{"Validate"}, "unknown command \"Validate\" for \"plivex\""},
      {{"generate", "--nosuch=1"}, "unknown flag: --nosuch"},
      {{"--force", "generate"}, "unknown flag: --force"},
      {{"generate", "--yes"}, "unknown flag: --yes"},
      {{"validate", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"generate", "-xv"}, "unknown shorthand flag: 'x' in -xv"},
      {{"--config"}, "flag needs an argument: --config"},
      {{"export", "-o"}, "flag needs an argument: 'o' in -o"},
      {{"reset", "-yc"}, "flag needs an argument: 'c' in -yc"},
      {{"gui", "--port", "abc"}, "invalid argument \"abc\" for \"--port\" flag: not an integer"},
      {{"gui", "--port=3333x"}, "invalid argument \"3333x\" for \"--port\" flag: not an integer"},
      {{"gui", "--port", "99999999999"}, "invalid argument \"99999999999\" for \"--port\" flag: value out of range"},
      {{"generate", "--force=maybe"},
       "invalid argument \"maybe\" for \"--force\" flag: not a boolean (true or false)"},
      {{"reset", "-y=no"}, "invalid argument \"no\" for \"-y, --yes\" flag: not a boolean (true or false)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinedArgs(c.args));
    Result<ParsedCommand> parsed = ParseArgs(c.args);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message(), c.error);
  }
}

TEST(ArgCount, ChecksAndWordsTheCount) {
  struct Case {
    ArgCount count;
    std::vector<std::string> args;
    std::string error;  // "" for success
  };
  // An argument given to a command that takes none is reported as an unknown command, and among
  // these messages only that one carries the path passed to Check. The upper bound of Between is
  // inclusive: three pass, four fail.
  const Case cases[] = {
      {ArgCount::Any(), {}, ""},
      {ArgCount::Any(), {"a", "b", "c"}, ""},
      {ArgCount::Exactly(1), {"a"}, ""},
      {ArgCount::Exactly(1), {}, "accepts 1 arg(s), received 0"},
      {ArgCount::Exactly(2), {"a", "b", "c"}, "accepts 2 arg(s), received 3"},
      {ArgCount::Between(1, 3), {"a", "b", "c"}, ""},
      {ArgCount::Between(1, 3), {}, "accepts between 1 and 3 arg(s), received 0"},
      {ArgCount::Between(1, 3), {"a", "b", "c", "d"}, "accepts between 1 and 3 arg(s), received 4"},
      {ArgCount::None(), {}, ""},
      {ArgCount::None(), {"zsh"}, "unknown command \"zsh\" for \"plivex completion bash\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinedArgs(c.args));
    Status status = c.count.Check("plivex completion bash", c.args);
    EXPECT_EQ(status ? "" : status.error().message(), c.error);
  }
}

// What Run writes to its two streams and returns.
struct Captured {
  std::string out;
  std::string err;
  std::string error;
};

// Writing left the position at the end, and C requires repositioning between writing and reading a
// stream, hence the rewind. The character stays an int until compared, so a 0xFF byte is not taken
// for EOF. The file is closed here, so call this once per stream.
std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

Captured RunCaptured(Command& root, const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Status status = Run(root, args, out, err);
  return {Contents(out), Contents(err), status ? "" : status.error().message()};
}

// A tree that records what ran.
struct Recorder {
  std::vector<std::string> events;
  bool flag = false;
  // Last, because its initialiser runs MakeRoot, which hands out `this` and the address of flag.
  // Those pointers also mean that a Recorder must stay where it was built.
  std::unique_ptr<Command> root = MakeRoot();

  std::unique_ptr<Command> MakeRoot() {
    auto root = std::make_unique<Command>("tool", "A tool");
    root->set_persistent_pre_run([this](const Command& c, std::FILE* err) {
      events.push_back("hook " + std::string(c.Name()));
      std::fputs("hook\n", err);
    });
    auto leaf = std::make_unique<Command>("run <x>", "Run it");
    leaf->set_arg_count(ArgCount::Exactly(1));
    leaf->Flags().Bool(&flag, "flag", 'f', false, "A flag");
    leaf->set_action([this](const Invocation& inv) -> Status {
      // Run has already checked for exactly one argument, so at(0) finds its element.
      events.push_back("run " + inv.args.at(0));
      std::fputs("ran\n", inv.out);
      return {};
    });
    auto failing = std::make_unique<Command>("fail", "Fail");
    failing->set_action([](const Invocation&) -> Status { return Fail("it failed"); });
    root->AddCommand(std::move(leaf));
    root->AddCommand(std::move(failing));
    return root;
  }
};

TEST(Run, HookRunsBeforeTheActionButNotForHelpOrErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> events;
    std::string err;
    std::string error;
  };
  // Run handles help and checks the count before it calls the hook. So "run" without an argument
  // fails with no hook event, while "fail" logs its hook first and its error comes back in the
  // status, not on err. Empty arguments pick the root, which has no action and so prints its help.
  const Case cases[] = {
      {{"run", "a", "-f"}, {"hook run", "run a"}, "hook\n", ""},
      {{"fail"}, {"hook fail"}, "hook\n", "it failed"},
      {{"run"}, {}, "", "accepts 1 arg(s), received 0"},
      {{"run", "--help"}, {}, "", ""},
      {{}, {}, "", ""},
      {{"run", "a", "--nope"}, {}, "", "unknown flag: --nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(JoinedArgs(c.args));
    Recorder recorder;
    Captured captured = RunCaptured(*recorder.root, c.args);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(captured.err, c.err);
    EXPECT_EQ(captured.error, c.error);
  }
}

TEST(HelpText, LaysOutUsageCommandsAndFlags) {
  bool verbose = false;
  std::string name;
  int count = 0;
  bool quiet = false;
  auto root = std::make_unique<Command>("tool", "A tool", "A tool that does things.");
  root->PersistentFlags().Bool(&verbose, "verbose", 'v', false, "Talk more");
  auto leaf = std::make_unique<Command>("make <Name>", "Make one");
  leaf->Flags().String(&name, "name", 'n', "thing", "Name of it");
  leaf->Flags().Int(&count, "count", '\0', 2, "How many");
  leaf->Flags().Bool(&quiet, "quiet", '\0', false, "Say nothing");
  leaf->set_action([](const Invocation&) -> Status { return {}; });
  auto hidden = std::make_unique<Command>("old", "Old name");
  hidden->set_hidden(true);
  // The tree owns the leaf from here on and the local pointer is null. The reference stays valid
  // when the next command is added, as children are held by pointer.
  Command& made = root->AddCommand(std::move(leaf));
  root->AddCommand(std::move(hidden));

  EXPECT_EQ(HelpText(*root),
            "A tool that does things.\n"
            "\n"
            "Usage:\n"
            "  tool [command]\n"
            "\n"
            "Available Commands:\n"
            "  make   Make one\n"
            "\n"
            "Flags:\n"
            "  -h, --help      help for tool\n"
            "  -v, --verbose   Talk more\n"
            "\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  // Without a long text the short one opens the page. Flags are listed by name, not in order of
  // registration, with help sorted in among them, and each block aligns its descriptions to its
  // own longest entry. A boolean that defaults to false shows no default.
  EXPECT_EQ(HelpText(made),
            "Make one\n"
            "\n"
            "Usage:\n"
            "  tool make <Name> [flags]\n"
            "\n"
            "Flags:\n"
            "      --count int     How many (default 2)\n"
            "  -h, --help          help for make\n"
            "  -n, --name string   Name of it (default \"thing\")\n"
            "      --quiet         Say nothing\n"
            "\n"
            "Global Flags:\n"
            "  -v, --verbose   Talk more\n");
}

}  // namespace
}  // namespace plivex::cli
