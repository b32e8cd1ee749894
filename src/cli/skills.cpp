#include "cli/commands.h"

namespace plivex::cli {
namespace {

std::unique_ptr<Command> NewSkillsListCmd() {
  auto cmd = std::make_unique<Command>("list", "List bundled skill slash commands");
  cmd->set_action([](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace

std::unique_ptr<Command> NewSkillsCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "skills", "List the bundled Plivex Claude Code skills",
      "List the official Plivex Claude Code skills bundled with this binary.\n"
      "\n"
      "The skills are delivered to Claude Code via the plivex MCP server as\n"
      "prompts (slash commands). They are NOT extractable as files — the\n"
      "content lives inside the plivex binary so the methodology stays in-house\n"
      "and never lands in a customer repository.\n"
      "\n"
      "To use the skills:\n"
      "  1. Run 'plivex init' (already wires up .mcp.json for Claude Code)\n"
      "  2. In Claude Code, type '/' to see the available skill slash commands\n"
      "     prefixed with the plivex MCP server name");
  cmd->AddCommand(NewSkillsListCmd());
  return cmd;
}

}  // namespace plivex::cli
