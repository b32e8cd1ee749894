/*
 * Builds the reset command, which asks for confirmation unless told not to, then sets the reset
 * and force flags in the shared record and hands over to the same run as generate.
 */
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "base/unicode.h"
#include "cli/commands.h"
#include "cli/generate.h"

namespace plivex::cli {
namespace {

struct ResetOptions {
  bool yes = false;
};

bool Confirmed(std::FILE* out) {
  fmt::print(out, "This will delete all migrations, Base files, and regenerate from scratch. Continue? [y/N] ");
  std::fflush(out);
  // Only y or Y, with optional space around it, confirms; an empty line or "yes" declines.
  return TrimSpace(ToLower(ReadLine(stdin))) == "y";
}

}  // namespace

std::unique_ptr<Command> NewResetCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "reset", "Wipe all generated state and regenerate from scratch",
      "Equivalent to 'plivex generate --reset'.\n"
      "Removes lock file, version snapshots, migrations, schemas.json, and Base files,\n"
      "then regenerates everything from scratch.");
  // Shared with the action, since the flag's target must outlive this function.
  auto options = std::make_shared<ResetOptions>();
  cmd->Flags().Bool(&options->yes, "yes", 'y', false, "Skip confirmation prompt");
  cmd->set_action([options, &flags](const Invocation& inv) -> Status {
    if (!options->yes && !Confirmed(inv.out)) {
      fmt::print(inv.out, "Aborted.\n");
      return {};
    }
    flags.generate.reset = true;
    flags.generate.force = true;
    return RunGenerate(flags, inv.out, inv.err);
  });
  return cmd;
}

}  // namespace plivex::cli
