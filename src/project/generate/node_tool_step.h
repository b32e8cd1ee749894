#pragma once

// The Node-tool step of a generate run: the TypeScript and Laravel code
// generation targets (project/codegen_bridge), the namespace repair after
// them, and --cleanup-legacy (project/namespace_repair).

#include <string_view>

#include "base/error.h"
#include "config/config.h"
#include "project/generate/generate.h"
#include "project/generate/stage.h"

namespace plivex::project {

// Below the working directory: one directory per workspace project, holding
// the document its targets read and, while the tool runs, the synthetic
// configurations of its Laravel targets.
inline constexpr std::string_view kWorkspaceCacheRoot = ".plivex/workspace-cache";

// Called before the first write (and before a reset wipes anything): unless
// `migrations_only`, an enabled target whose output path leads out of the
// project directory stops the run before it changes a file
// (CheckCodegenTargets), and so does any enabled target of a run into a
// given output (GenerateOptions::output), since the tool writes its files
// itself.
// A workspace project's targets are judged against the working directory,
// from which its tool runs.
Status CheckNodeToolStep(const GenerateOptions& options, const config::PlivexConfig& config,
                         const ProjectScope& scope = {});

// The directories the repair after the tool and --cleanup-legacy walk or
// remove, checked (CheckRepairPaths) before anything is changed.
Status CheckNodeToolPaths(const GenerateOptions& options, const config::PlivexConfig& config);

// Unless `migrations_only`, runs the tool once per enabled target (error:
// "running codegen: %w") and then repairs the stale namespaces of the
// editable files; with `cleanup_legacy` (--migrations-only or not), removes
// the legacy base directories afterwards. What the tool writes is its own:
// it is not part of the run's transaction.
//
// A workspace project's form, run when it lists TypeScript or Laravel
// targets: one document of the whole project, kept in the project's
// directory of .plivex/workspace-cache, serves all its targets; a
// TypeScript target is handed that document and its models path, a Laravel
// target a synthetic configuration there (its root path made absolute),
// both run from the working directory. A tool that is not installed is
// reported ("  TypeScript: %v (skipped)") and the step ends without error;
// nothing is repaired or cleaned up. Errors: "project %q: creating cache
// dir: %w", "project %q: marshaling schemas.json: %w", "project %q: writing
// schemas.json: %w", "project %q typescript %q: %w", "project %q laravel %q
// synthetic: %w", "project %q laravel %q PHP: %w".
Status NodeToolStep(const StageContext& context);

}  // namespace plivex::project
