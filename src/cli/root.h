#pragma once

namespace plivex::cli {

// Builds the command tree, runs the one command the arguments pick, and
// returns the process exit status: 0 on success, 1 after printing
// "Error: <message>" on standard error.
int Execute(int argc, char** argv);

}  // namespace plivex::cli
