/*
 * Builds the `skills` command, whose `list` subcommand prints the bundled skills as the slash
 * commands under which Claude Code offers them. The subcommand's action fetches the list when it
 * runs and writes to the stream of its invocation, so building the commands prints nothing. The
 * parent gets no action of its own here.
 */
#include <fmt/format.h>

#include "cli/commands.h"
#include "skills/skills.h"

namespace plivex::cli {
namespace {

void PrintSkills(std::FILE* out) {
  const std::vector<skills::SkillSummary> packs = skills::List();
  // Returns before the instructions, which speak of the commands above them and would make no
  // sense without any.
  if (packs.empty()) {
    fmt::print(out, "(no skills bundled)\n");
    return;
  }
  fmt::print(out, "Bundled Plivex skills ({}) — exposed as MCP prompts on the `plivex` server:\n\n", packs.size());
  for (const skills::SkillSummary& pack : packs) {
    // The prefix has to match the name under which `.mcp.json` registers the server, here
    // `plivex`; otherwise the printed command is not the one Claude Code shows.
    fmt::print(out, "  /mcp__plivex__{}\n", skills::PromptName(pack.name));
    // A skill without a description still gets its command and the empty line that separates it
    // from the next.
    if (!pack.description.empty()) fmt::print(out, "      {}\n", pack.description);
    fmt::print(out, "\n");
  }
  fmt::print(out,
             "How to use:\n"
             "  1. Run `plivex init` (writes .mcp.json with the plivex MCP server)\n"
             "  2. Open the project in Claude Code — it auto-loads .mcp.json\n"
             "  3. Type `/` and pick one of the slash commands above\n"
             "\n"
             "Verify the plivex MCP server is connected with `claude mcp list` if commands don't appear.\n");
}

std::unique_ptr<Command> NewSkillsListCmd() {
  auto cmd = std::make_unique<Command>("list", "List bundled skill slash commands");
  cmd->set_action([](const Invocation& inv) -> Status {
    PrintSkills(inv.out);
    return {};
  });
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
