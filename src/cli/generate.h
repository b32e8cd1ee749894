#pragma once

#include <cstdio>
#include <string>

#include "base/error.h"
#include "cli/global_flags.h"

// The `generate` command: the pipeline of project/generate/generate.h with the
// process-wide flags, printing its progress to `out`.

namespace plivex::cli {

// One line of `in` without its line break; what was read before the end of
// input or an error counts as the line.
std::string ReadLine(std::FILE* in);

// One `generate` run (project::Generate), its report printed to `out` and
// its notices to `err`. Returns the first failure; a passed check and a run
// without changes are successes.
Status RunGenerate(const GlobalFlags& flags, std::FILE* out, std::FILE* err);

}  // namespace plivex::cli
