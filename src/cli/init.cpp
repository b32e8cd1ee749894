#include "cli/commands.h"

namespace plivex::cli {

std::unique_ptr<Command> NewInitCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("init", "Initialize plivex project",
                                       "Creates plivex.yaml config file and schemas/ directory");
  cmd->set_action([](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
