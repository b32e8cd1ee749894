#pragma once

#include <cstdio>
#include <span>

#include "base/error.h"
#include "base/fs.h"
#include "cli/global_flags.h"
#include "config/config.h"
#include "lock/journal.h"

// The generate pipeline of a single project and the reset that may precede
// it. Both print their progress to `out`.

namespace plivex::cli {

// One `generate` run with the process-wide flags: loads the project, takes
// the generate lock, keeps the auto-created pivot files in step, validates
// per connection, diffs against the lock, writes each connection's
// migrations and finally the lock. Returns the first failure; a passed
// check and a run without changes are successes.
Status RunGenerate(const GlobalFlags& flags, std::FILE* out);

// Wipes the generated state of a single project: the lock file, the
// `versions` directory beside it, every migration entry's directory and
// schemas.json, then prints "Reset complete. Regenerating from scratch...".
// A path that does not exist counts as removed; a directory whose removal
// would take the project, the home directory or one of `kept` with it
// (RemoveAll) is refused before anything is removed from it.
// Within a run's transaction (`outputs`, may be null) each path is only set
// aside, back if the run fails and gone when it commits.
Status RunReset(const config::PlivexConfig& config, std::span<const KeptPath> kept, lock::OutputTransaction* outputs,
                bool verbose, std::FILE* out);

}  // namespace plivex::cli
