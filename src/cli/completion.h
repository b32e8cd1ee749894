#pragma once

#include <memory>
#include <string>

#include "cli/command.h"

namespace plivex::cli {

// Completion scripts for the tree below `root`: subcommand names (hidden ones
// left out) and flags per command path, with their help texts where the shell
// shows them; after a flag that takes a value the shell completes file names.
std::string BashCompletion(const Command& root);
std::string ZshCompletion(const Command& root);
std::string FishCompletion(const Command& root);
std::string PowerShellCompletion(const Command& root);

// `completion` with one subcommand per shell, each printing its script for
// the tree the command belongs to on standard output.
std::unique_ptr<Command> NewCompletionCmd();

}  // namespace plivex::cli
