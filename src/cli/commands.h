#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "cli/command.h"
#include "cli/global_flags.h"

// The constructors of the commands, one source file each. A constructor
// fills the command's texts, flags and argument count; its action reads
// `flags` (which outlives the tree) for the persistent values.

namespace plivex::cli {

std::unique_ptr<Command> NewInitCmd(GlobalFlags& flags);      // init.cpp
std::unique_ptr<Command> NewValidateCmd(GlobalFlags& flags);  // validate.cpp
std::unique_ptr<Command> NewDiffCmd(GlobalFlags& flags);      // diff.cpp
std::unique_ptr<Command> NewStatusCmd(GlobalFlags& flags);    // status.cpp
std::unique_ptr<Command> NewGenerateCmd(GlobalFlags& flags);  // generate.cpp
std::unique_ptr<Command> NewExportCmd(GlobalFlags& flags);    // export.cpp
std::unique_ptr<Command> NewResetCmd(GlobalFlags& flags);     // reset.cpp
std::unique_ptr<Command> NewListCmd(GlobalFlags& flags);      // list.cpp
std::unique_ptr<Command> NewAddCmd(GlobalFlags& flags);       // add.cpp: schema, field, enum
std::unique_ptr<Command> NewAddSchemaCmd(GlobalFlags& flags);  // add.cpp
std::unique_ptr<Command> NewAddFieldCmd(GlobalFlags& flags);   // add_field.cpp
std::unique_ptr<Command> NewAddEnumCmd(GlobalFlags& flags);    // add.cpp
std::unique_ptr<Command> NewSchemaCmd(GlobalFlags& flags);    // schema.cpp
std::unique_ptr<Command> NewMcpCmd(GlobalFlags& flags);       // mcp.cpp
std::unique_ptr<Command> NewSkillsCmd(GlobalFlags& flags);    // skills.cpp
std::unique_ptr<Command> NewGuiCmd(GlobalFlags& flags);       // gui.cpp
std::unique_ptr<Command> NewUiCmd(GlobalFlags& flags);        // gui.cpp
std::unique_ptr<Command> NewVersionCmd();                      // version.cpp

// The error of a command whose work is not built yet, named by its path:
// "plivex validate is not available yet".
std::unexpected<Error> NotAvailable(std::string_view command_path);

// The `gui` run that `ui` shares: serves the web GUI on `port` (or the next
// free one), opening the browser unless `no_open`; notices go to `err`.
Status RunGui(const GlobalFlags& flags, int port, bool no_open, std::FILE* err);

}  // namespace plivex::cli
