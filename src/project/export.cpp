#include "project/export.h"

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "generator/excel/excel.h"
#include "project/load.h"

namespace plivex::project {

Result<ExportReport> Export(const ExportOptions& options, Reporter& reporter) {
  const Cancellation* cancel = options.cancel;
  Result<LoadedProject> loaded = LoadProject(options.config_path, reporter, cancel);
  if (!loaded) return Fail(loaded.error());
  const config::PlivexConfig* config = &loaded->config;
  ProjectSchemas* project = &loaded->project;
  const compound::Registry registry = NewRegistry(*config);

  Result<std::string> bytes = generator::excel::Build(project->schemas, *config, registry);
  if (!bytes) return Fail(Error::Wrap("building Excel", bytes.error()));
  if (Status going = CheckCancelled(cancel); !going) return Fail(going.error());

  if (Status made = MkdirAll(Dir(options.output), 0755); !made) {
    return Fail(Error::Wrap("creating output directory", made.error()));
  }
  // A reader of the old file, or of the path while we write, sees a whole
  // workbook or none: a half-written one would open with a repair prompt.
  if (Status written = AtomicWriteFile(options.output, *bytes, {.temp_pattern = ".db-design-*.tmp"}); !written) {
    return Fail(Error::Wrap(fmt::format("writing {}", options.output), written.error()));
  }
  return ExportReport{.path = options.output, .schemas = project->schemas.size(), .bytes = bytes->size()};
}

}  // namespace plivex::project
