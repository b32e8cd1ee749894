/*
 * Assembles the command tree and runs it once for the process. Execute owns the flag record,
 * builds the tree around it and passes the arguments to Run; parsing writes into the record, and
 * the commands are made with a reference to it. Before a command's action the root's hook prints
 * the version banner, unless the command's name is on the skip list. A failure of the run, thrown
 * or returned, ends as a message on stderr and exit code 1.
 */
#include "cli/root.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/completion.h"
#include "cli/help.h"
#include "cli/parser.h"

namespace plivex::cli {
namespace {

// Commands that run without the banner: the servers (whose standard streams
// belong to their clients or to the user), and the ones that only print.
constexpr std::array<std::string_view, 6> kBannerSkip = {"mcp", "ui", "gui", "version", "help", "completion"};

}  // namespace

// The object is made on the first call and later calls return the same one, so a caller may hold
// the reference.
const Error& ChangesPendingError() {
  static const Error error("schema changes pending", ErrorKind::kChangesPending);
  return error;
}

void PrintBanner(std::FILE* err) { fmt::print(err, "plivex v{}\n", kVersion); }

std::unique_ptr<Command> NewRootCmd(GlobalFlags& flags) {
  auto root = std::make_unique<Command>("plivex", "Schema-driven code generation for Laravel and SQL",
                                        "Plivex reads YAML schema definitions and generates:\n"
                                        "  - Laravel PHP migration files\n"
                                        "  - Raw SQL files (MySQL, PostgreSQL, SQLite)\n"
                                        "  - Go structs, enums, migrations, repositories and sqlc queries\n"
                                        "  - A Prisma schema\n"
                                        "  - schemas.json, from which the plivex-ts tool writes TypeScript models\n"
                                        "    and Laravel classes\n"
                                        "  - An Excel table-definition workbook (plivex export)\n"
                                        "\n"
                                        "A single binary with zero runtime dependencies.");
  root->PersistentFlags().String(&flags.config, "config", 'c', "plivex.yaml", "Config file path");
  root->PersistentFlags().Bool(&flags.verbose, "verbose", 'v', false, "Verbose output");
  root->set_persistent_pre_run([](const Command& command, std::FILE* err) {
    // The banner goes to the error stream, so a command's output can be piped without it.
    if (std::ranges::find(kBannerSkip, command.Name()) == kBannerSkip.end()) PrintBanner(err);
  });

  root->AddCommand(NewInitCmd(flags));
  root->AddCommand(NewValidateCmd(flags));
  root->AddCommand(NewDiffCmd(flags));
  root->AddCommand(NewStatusCmd(flags));
  root->AddCommand(NewGenerateCmd(flags));
  root->AddCommand(NewExportCmd(flags));
  root->AddCommand(NewResetCmd(flags));
  root->AddCommand(NewListCmd(flags));
  root->AddCommand(NewAddCmd(flags));
  root->AddCommand(NewSchemaCmd(flags));
  root->AddCommand(NewMcpCmd(flags));
  root->AddCommand(NewSkillsCmd(flags));
  root->AddCommand(NewGuiCmd(flags));
  root->AddCommand(NewUiCmd(flags));
  root->AddCommand(NewVersionCmd());
  root->AddCommand(NewCompletionCmd());
  root->AddCommand(NewHelpCmd());
  return root;
}

int Execute(int argc, char** argv) {
  ChangesPendingError();  // made at start, before any command can return it
  // Declared before the tree, and so destroyed after it, because the tree's flags point into it.
  GlobalFlags flags;
  std::unique_ptr<Command> root = NewRootCmd(flags);
  // Drops the program name: three entries in argv give two arguments. With argc 0 both ends are
  // argv, so the list is empty instead of a range that runs backwards.
  std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);

  Status status;
  try {
    status = Run(*root, args, stdout, stderr);
  } catch (const std::exception& e) {
    // A fault of ours, not the user's; still one error line, not an abort.
    status = Fail(fmt::format("internal error: {}", e.what()));
  }
  // Output written so far goes out before the error line, which keeps their order when both
  // streams reach the same terminal.
  std::fflush(stdout);
  if (!status) {
    // Messages quote file contents and names, which can hold any bytes.
    fmt::print(stderr, "Error: {}\n", EscapeInvalidUtf8(status.error().message()));
    std::fflush(stderr);
    return 1;
  }
  return 0;
}

}  // namespace plivex::cli
