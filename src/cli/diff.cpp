#include "cli/commands.h"

namespace plivex::cli {
namespace {

struct DiffOptions {
  bool exit_code = false;
};

}  // namespace

std::unique_ptr<Command> NewDiffCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("diff", "Show schema changes since last generation",
                                       "Compares current schemas against the lock file to show pending changes");
  auto options = std::make_shared<DiffOptions>();
  cmd->Flags().Bool(&options->exit_code, "exit-code", '\0', false,
                    "Exit with code 1 if changes are pending (like git diff --exit-code)");
  cmd->set_action([options](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
