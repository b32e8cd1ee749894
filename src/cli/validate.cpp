#include "cli/commands.h"

namespace plivex::cli {

std::unique_ptr<Command> NewValidateCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("validate", "Validate schema definitions",
                                       "Loads and validates all YAML schemas, reporting any errors");
  cmd->set_action([](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
