#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/version.h"
#include "cli/command.h"
#include "cli/global_flags.h"

namespace plivex::cli {


// The error `diff --exit-code` returns when changes are pending: one shared
// value, text "schema changes pending", kind kChangesPending. No other code
// returns it.
const Error& ChangesPendingError();

// Writes "plivex v5.9.8\n" to `err`.
void PrintBanner(std::FILE* err);

// The whole command tree with its flags bound to `flags`, which must outlive
// it: the persistent `config` and `verbose`, the fifteen commands in their
// order, then `completion` and `help`. The root's pre-run hook prints the
// banner unless the running command's own name is mcp, ui, gui, version,
// help or completion.
std::unique_ptr<Command> NewRootCmd(GlobalFlags& flags);

// Builds the tree, runs the one command that the arguments name and returns
// the process exit status: 0 on success, 1 after printing "Error: <message>"
// on standard error. Standard output is flushed before it returns.
int Execute(int argc, char** argv);

}  // namespace plivex::cli
