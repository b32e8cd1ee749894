#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace plivex::cli {

// The help of a command: its description, the usage line, the visible
// subcommands with their short texts, its own flags and the flags it
// inherits, each with its one-letter form, value type, help text and
// default. Hidden commands are left out of listings.
std::string HelpText(const Command& command);

// `help [command...]`: prints the help of the command that the words name,
// or the root's without words.
std::unique_ptr<Command> NewHelpCmd();

}  // namespace plivex::cli
