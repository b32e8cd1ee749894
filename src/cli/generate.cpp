#include "cli/generate.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/signals.h"
#include "base/terminal.h"
#include "cli/commands.h"
#include "cli/printing_reporter.h"
#include "project/generate/generate.h"

namespace plivex::cli {
namespace {

bool Unset(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0';
}

}  // namespace

std::string ReadLine(std::FILE* in) {
  std::string line;
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) line.push_back(static_cast<char>(c));
  return line;
}

Status RunGenerate(const GlobalFlags& flags, std::FILE* out, std::FILE* err) {
  // An interrupt or terminate signal cancels the run, which stops the Node
  // tool, takes its outputs back and releases the generate lock, instead of
  // ending the process midway. When another part of the program holds the
  // signals already, it decides.
  Result<std::unique_ptr<SignalCancellation>> signals = SignalCancellation::Install();
  const GenerateFlags& g = flags.generate;
  project::GenerateOptions options{
      .config_path = flags.config,
      .verbose = flags.verbose,
      .force = g.force,
      .reset = g.reset,
      .check = g.check,
      .cleanup_legacy = g.cleanup_legacy,
      .migrations_only = g.migrations_only,
      .connection = g.connection,
      .cancel = signals ? (*signals)->cancellation().get() : nullptr,
      .project = g.project,
      .list_projects = g.list_projects,
      .hints = Unset("PLIVEX_NO_HINTS"),
  };
  // The workspace menu asks only a person at a terminal.
  if (IsStdinTerminal() && Unset("CI") && Unset("PLIVEX_NO_PROMPT")) {
    options.ask = [out](std::string_view prompt) {
      std::fputs(std::string(prompt).c_str(), out);
      std::fflush(out);
      return ReadLine(stdin);
    };
  }
  PrintingReporter reporter(out, err);
  project::GenerateResult result = project::Generate(options, reporter);
  if (result.status) {
    // The process ends right after a successful run: its model is left
    // allocated, since freeing it record by record only costs time. Kept
    // reachable, so that a leak checker does not count it.
    static auto* const kept = new std::vector<std::shared_ptr<void>>();
    kept->push_back(std::move(result.model));
  }
  return result.status;
}

std::unique_ptr<Command> NewGenerateCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "generate", "Generate migrations from schemas",
      "Generates Laravel PHP migrations and/or SQL files from YAML schemas.\n"
      "\n"
      "The --force flag regenerates all migrations with deterministic timestamps.\n"
      "The --reset flag wipes all lock files, versions, and migrations, then regenerates from scratch.\n"
      "The --check flag runs generation in dry-run mode and fails if any files would change (CI validation).\n"
      "Without --force, only changed schemas produce new migrations.\n"
      "Use --connection to generate for a specific connection only.");
  GenerateFlags& g = flags.generate;
  FlagSet& f = cmd->Flags();
  f.Bool(&g.force, "force", '\0', false,
         "Regenerate canonical CREATE migrations from current YAML (preserves timestamps; still emits DROP for "
         "schemas removed since the lock)");
  f.Bool(&g.reset, "reset", '\0', false, "Wipe lock, versions, migrations and regenerate from scratch");
  f.Bool(&g.check, "check", '\0', false,
         "Dry-run for CI: exit 1 if any schema change is pending; works in single-project AND workspace mode");
  f.Bool(&g.cleanup_legacy, "cleanup-legacy", '\0', false,
         "Delete old legacy base files after generating modular structure");
  f.Bool(&g.migrations_only, "migrations-only", '\0', false, "Only generate migration files");
  f.String(&g.connection, "connection", '\0', "", "Generate for a specific connection only");
  f.String(&g.project, "project", '\0', "", "Generate for a specific workspace project only (issue #67)");
  f.Bool(&g.list_projects, "list-projects", '\0', false, "List workspace projects and exit (issue #69)");
  cmd->set_action([&flags](const Invocation& inv) -> Status { return RunGenerate(flags, inv.out, inv.err); });
  return cmd;
}

}  // namespace plivex::cli
