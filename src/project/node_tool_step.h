#pragma once

// The Node-tool step of a generate run: the TypeScript and Laravel code
// generation targets (project/codegen_bridge), the namespace repair after
// them, and --cleanup-legacy (project/namespace_repair).

#include "base/error.h"
#include "config/config.h"
#include "project/generate.h"
#include "project/stage.h"

namespace plivex::project {

// Called before the first write (and before a reset wipes anything): unless
// `migrations_only`, an enabled target whose output path leads out of the
// project directory stops the run before it changes a file
// (CheckCodegenTargets), and so does any enabled target of a run into a
// given output (GenerateOptions::output), since the tool writes its files
// itself.
Status CheckNodeToolStep(const GenerateOptions& options, const config::PlivexConfig& config);

// Unless `migrations_only`, runs the tool once per enabled target (error:
// "running codegen: %w") and then repairs the stale namespaces of the
// editable files; with `cleanup_legacy` (--migrations-only or not), removes
// the legacy base directories afterwards. What the tool writes is its own:
// it is not part of the run's transaction.
Status NodeToolStep(const StageContext& context);

}  // namespace plivex::project
