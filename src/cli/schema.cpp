#include "cli/commands.h"

namespace plivex::cli {

std::unique_ptr<Command> NewSchemaCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "schema", "Export JSON Schema for YAML validation",
      "Writes .plivex/plivex-schema.json and .vscode/settings.json for editor autocompletion");
  cmd->set_action([](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
