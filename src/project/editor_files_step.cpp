#include "project/editor_files_step.h"

#include "editor/files.h"

namespace plivex::project {

Status EditorFilesStep(const StageContext& context) {
  editor::FileWriter write = editor::ReplaceFile;
  if (context.outputs != nullptr) {
    // As the editor writes them (through a link, with the file's own bits),
    // but undone when the run fails.
    write = [&context](std::string_view path, std::string_view bytes) -> Status {
      const editor::ReplaceTarget target = editor::ReplaceTargetOf(path);
      return context.outputs->WriteFile(target.path, bytes, {.mode = target.mode, .counted = false});
    };
  }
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
