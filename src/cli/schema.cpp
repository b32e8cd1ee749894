#include <fmt/format.h>

#include "base/path.h"
#include "cli/commands.h"
#include "editor/files.h"
#include "project/load.h"

namespace plivex::cli {
namespace {

// Rewrites the editor files only, for a project set up earlier or whose
// schemas directory moved. A configuration that cannot be loaded is not an
// error here: the schemas directory is then "schemas".
Status RunSchema(const GlobalFlags& flags, std::FILE* out) {
  std::string schemas_dir = "schemas";
  if (Result<config::PlivexConfig> config = project::LoadConfig(flags.config); config) schemas_dir = config->schemas_dir;
  if (Status s = editor::CheckEditorPaths("."); !s) return s;
  if (Status s = editor::WriteSchemaJSON("."); !s) return s;
  fmt::print(out, "Written {}\n", Join({".plivex", "plivex-schema.json"}));
  if (Status s = editor::WriteConfigSchemaJSON("."); !s) return s;
  fmt::print(out, "Written {}\n", Join({".plivex", "plivex-config-schema.json"}));
  if (Status s = editor::WriteVSCodeSettings(".", schemas_dir); !s) return s;
  fmt::print(out, "Written .vscode/settings.json\n");
  return {};
}

}  // namespace

std::unique_ptr<Command> NewSchemaCmd(GlobalFlags& flags) {
  auto cmd = std::make_unique<Command>(
      "schema", "Export JSON Schema for YAML validation",
      "Writes .plivex/plivex-schema.json and .vscode/settings.json for editor autocompletion");
  cmd->set_action([&flags](const Invocation& inv) -> Status { return RunSchema(flags, inv.out); });
  return cmd;
}

}  // namespace plivex::cli
