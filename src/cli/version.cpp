/*
 * Builds the `version` command, whose action prints the program name and version to the
 * invocation's output and succeeds.
 */
#include "cli/commands.h"

#include <fmt/format.h>

#include "cli/root.h"

namespace plivex::cli {

std::unique_ptr<Command> NewVersionCmd() {
  auto cmd = std::make_unique<Command>("version", "Print version");
  cmd->set_action([](const Invocation& inv) -> Status {
    fmt::print(inv.out, "plivex v{}\n", kVersion);
    return {};
  });
  return cmd;
}

}  // namespace plivex::cli
