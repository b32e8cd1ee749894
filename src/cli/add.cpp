#include "cli/commands.h"

namespace plivex::cli {
namespace {

struct AddSchemaOptions {
  std::string group;
  bool soft_delete = false;
  bool no_timestamps = false;
  std::string id_type;
  std::string table_name;
  std::string connection;
};

struct AddEnumOptions {
  std::string group;
};

}  // namespace

std::unique_ptr<Command> NewAddCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("add", "Add schemas, fields, or enums",
                                       "Scaffold new schema files or add fields to existing schemas");
  cmd->AddCommand(NewAddSchemaCmd(flags));
  cmd->AddCommand(NewAddFieldCmd(flags));
  cmd->AddCommand(NewAddEnumCmd(flags));
  return cmd;
}

std::unique_ptr<Command> NewAddSchemaCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("schema <Name>", "Create a new schema file",
                                       "Creates a new YAML schema file with boilerplate");
  cmd->set_arg_count(ArgCount::Exactly(1));
  auto options = std::make_shared<AddSchemaOptions>();
  FlagSet& f = cmd->Flags();
  f.String(&options->group, "group", '\0', "", "Schema group / subdirectory");
  f.Bool(&options->soft_delete, "soft-delete", '\0', false, "Enable soft delete");
  f.Bool(&options->no_timestamps, "no-timestamps", '\0', false, "Disable timestamps");
  f.String(&options->id_type, "id-type", '\0', "", "ID type: BigInt (default), Int, Uuid, String");
  f.String(&options->table_name, "table-name", '\0', "", "Custom table name");
  f.String(&options->connection, "connection", '\0', "", "Database connection name");
  cmd->set_action([options](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

std::unique_ptr<Command> NewAddEnumCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>("enum <Name> <value1,value2,...>", "Create a new enum schema",
                                       "Creates a new enum YAML schema file with the given values");
  cmd->set_arg_count(ArgCount::Exactly(2));
  auto options = std::make_shared<AddEnumOptions>();
  cmd->Flags().String(&options->group, "group", '\0', "", "Schema group / subdirectory");
  cmd->set_action([options](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
