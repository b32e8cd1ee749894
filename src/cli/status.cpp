#include "cli/commands.h"

namespace plivex::cli {

std::unique_ptr<Command> NewStatusCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "status", "Show Plivex workflow status for plans and debugs",
      "Shows the current Plivex workflow status by reading plans/ and debugs/.\n"
      "\n"
      "This is the CLI counterpart to the plivex MCP status workflow. It is\n"
      "read-only and does not require MCP to be connected.");
  cmd->set_action([](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
