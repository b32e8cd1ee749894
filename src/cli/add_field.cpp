#include "cli/commands.h"

namespace plivex::cli {
namespace {

// The values of the flags of `add field`, in the order of the property keys
// they become.
struct FieldOptions {
  bool nullable = false;
  bool unique = false;
  int length = 0;
  std::string def_val;
  bool unsigned_ = false;
  int precision = 0;
  int scale = 0;
  std::string relation;
  std::string target;
  std::string on_delete;
  std::string enum_;
};

}  // namespace

std::unique_ptr<Command> NewAddFieldCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "field <Schema> [FieldName] [Type]", "Add a field to an existing schema",
      "Adds a new property to an existing schema YAML file. If FieldName or Type is omitted, prompts interactively.");
  cmd->set_arg_count(ArgCount::Between(1, 3));
  auto options = std::make_shared<FieldOptions>();
  FlagSet& f = cmd->Flags();
  f.Bool(&options->nullable, "nullable", '\0', false, "Make field nullable");
  f.Bool(&options->unique, "unique", '\0', false, "Add unique constraint");
  f.Int(&options->length, "length", '\0', 0, "String length");
  f.String(&options->def_val, "default", '\0', "", "Default value");
  f.Bool(&options->unsigned_, "unsigned", '\0', false, "Unsigned numeric");
  f.Int(&options->precision, "precision", '\0', 0, "Decimal precision");
  f.Int(&options->scale, "scale", '\0', 0, "Decimal scale");
  f.String(&options->relation, "relation", '\0', "", "Association relation type");
  f.String(&options->target, "target", '\0', "", "Association target schema");
  f.String(&options->on_delete, "on-delete", '\0', "", "FK on delete action");
  f.String(&options->enum_, "enum", '\0', "", "Enum reference or comma-separated values");
  cmd->set_action([options](const Invocation& inv) -> Status { return NotAvailable(inv.command.Path()); });
  return cmd;
}

}  // namespace plivex::cli
