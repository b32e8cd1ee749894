#pragma once

// Workspace mode of `generate` (see workspace.h): a run lists the projects,
// picks those that run (all, `--project`, or a menu), then checks them for
// pending changes or generates them, and records every project in the one
// lock they share.
//
// A generating run is one transaction, like a single-project run: every
// selected project is loaded, its pivot files kept in step and its schemas
// validated before anything is written; then each project's outputs are
// written through the run's transaction, and the shared lock is committed
// once, after all of them. A failure takes back every output of every
// project; a killed run is settled by the next one.

#include "base/error.h"
#include "config/config.h"
#include "project/generate/generate.h"
#include "project/reporter.h"

namespace plivex::project {

// Runs workspace mode for a loaded configuration whose workspace has
// projects (IsWorkspace), under the generate lock the caller holds.
// `verbose` is the flag or the configuration's setting.
Status GenerateWorkspace(const GenerateOptions& options, const config::PlivexConfig& config, bool verbose,
                         Reporter& reporter, GenerateResult& result);

}  // namespace plivex::project
