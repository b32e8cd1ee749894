/*
 * Writes the editor's JSON Schema, the editor settings and the AI rules in turn, stopping at the
 * first failure and wrapping its error with what was being written.
 */
#include "project/generate/editor_files_step.h"

#include "editor/files.h"

namespace plivex::project {

Status EditorFilesStep(const StageContext& context) {
  // Bound by reference, so all three writers go through the run's one output.
  Output& write = context.outputs;
  if (Status written = editor::WriteSchemaJSON(".", write); !written) {
    return Fail(Error::Wrap("writing .plivex/plivex-schema.json", written.error()));
  }
  if (Status written = editor::WriteVSCodeSettings(".", context.config.schemas_dir, write); !written) {
    return Fail(Error::Wrap("writing .vscode/settings.json", written.error()));
  }
  if (Status written = editor::WriteAIRules(".", &context.config, write); !written) {
    return Fail(Error::Wrap("writing AI rules", written.error()));
  }
  return {};
}

}  // namespace plivex::project
