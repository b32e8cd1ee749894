#include "cli/commands.h"

namespace plivex::cli {

std::unique_ptr<Command> NewMcpCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "mcp", "Start MCP server (stdio) for AI tool integration",
      "Starts a Model Context Protocol (MCP) server over stdio.\n"
      "\n"
      "This allows AI tools like Cursor and Claude Code to introspect your Plivex\n"
      "project — schemas, types, validation, and best practices.\n"
      "\n"
      "Configure in .cursor/mcp.json:\n"
      "  { \"mcpServers\": { \"plivex\": { \"command\": \"./bin/plivex\", \"args\": [\"mcp\"] } } }");
  cmd->set_action([](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
