#pragma once

// The editor and AI rules files step of a generate run.

#include "base/error.h"
#include "project/stage.h"

namespace plivex::project {

// Writes the editor and AI rules files. Not available in this build:
// reports "Editor and AI rules files: skipped, not available yet".
Status EditorFilesStep(const StageContext& context);

}  // namespace plivex::project
