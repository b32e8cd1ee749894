#include "cli/commands.h"

namespace plivex::cli {
namespace {

struct ResetOptions {
  bool yes = false;
};

}  // namespace

std::unique_ptr<Command> NewResetCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "reset", "Wipe all generated state and regenerate from scratch",
      "Equivalent to 'plivex generate --reset'.\n"
      "Removes lock file, version snapshots, migrations, schemas.json, and Base files,\n"
      "then regenerates everything from scratch.");
  auto options = std::make_shared<ResetOptions>();
  cmd->Flags().Bool(&options->yes, "yes", 'y', false, "Skip confirmation prompt");
  cmd->set_action([options](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
