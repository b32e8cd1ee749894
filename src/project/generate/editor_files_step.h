#pragma once

// The editor and AI rules files step of a generate run.

#include "base/error.h"
#include "project/generate/stage.h"

namespace plivex::project {

// Writes, in the working directory and also with --migrations-only, the
// schema files' JSON Schema (.plivex/plivex-schema.json), the editor
// settings (.vscode/settings.json, merged into the user's file) and the AI
// rules files, through the run's transaction: a failing run takes them back
// with the other outputs. They are not counted among the files written and
// print nothing. Errors: "writing .plivex/plivex-schema.json: %w",
// "writing .vscode/settings.json: %w", "writing AI rules: %w".
Status EditorFilesStep(const StageContext& context);

}  // namespace plivex::project
