#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

// Turning the process arguments into one command run. CLI11 reads the
// tokens; this layer gives it the tree, reads back what it found, and words
// every parse error itself, so that all of them reach the entry as plain
// errors:
//   unknown command "x" for "plivex add"
//   unknown flag: --x
//   unknown shorthand flag: 'x' in -x
//   flag needs an argument: --config         ('c' in -c for one-letter forms)
//   invalid argument "abc" for "--port" flag: not an integer
// Flags follow the usual forms: --name value, --name=value, -n value, -nvalue,
// -n=value, grouped one-letter booleans (-vy), --bool=false. A persistent flag
// is accepted before and after the name of any command below it. "--" ends
// the flags; what follows is positional. A flag given twice keeps its last
// value.

namespace plivex::cli {

struct ParsedCommand {
  Command* command = nullptr;     // the command that the arguments name
  std::vector<std::string> args;  // its positional arguments
  bool help = false;              // -h or --help was given
};

// Picks the command that `args` (the process arguments without the program
// name) name and stores every flag value given into its target. The
// positional arguments are not counted yet: help comes first.
Result<ParsedCommand> Parse(Command& root, std::span<const std::string> args);

// One run: parses; prints the help of the picked command on `out` when help
// was asked for or the command has no action; otherwise checks the argument
// count, calls the persistent pre-run hook that applies and then the action.
// Parse errors and the action's error come back unprinted.
Status Run(Command& root, std::span<const std::string> args, std::FILE* out, std::FILE* err);

}  // namespace plivex::cli
