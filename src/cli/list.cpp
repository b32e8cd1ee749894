#include "cli/commands.h"

namespace plivex::cli {
namespace {

struct ListOptions {
  std::string kind;
  std::string group;
  std::string connection;
  std::string package;
  bool json = false;
};

}  // namespace

std::unique_ptr<Command> NewListCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "list", "List schemas", "Lists all schema definitions with their kind, group, connection, and properties");
  auto options = std::make_shared<ListOptions>();
  FlagSet& f = cmd->Flags();
  f.String(&options->kind, "kind", '\0', "", "Filter by schema kind (object, enum, pivot)");
  f.String(&options->group, "group", '\0', "", "Filter by group");
  f.String(&options->connection, "connection", '\0', "", "Filter by connection");
  f.String(&options->package, "package", '\0', "", "Filter by package name (use '-' to match local schemas only)");
  f.Bool(&options->json, "json", '\0', false, "Output as JSON instead of a table");
  cmd->set_action([options](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
