#include "project/editor_files_step.h"

namespace plivex::project {

Status EditorFilesStep(const StageContext& context) {
  context.reporter.Progress("Editor and AI rules files: skipped, not available yet");
  return {};
}

}  // namespace plivex::project
