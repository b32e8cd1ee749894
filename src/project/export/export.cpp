#include "project/export/export.h"

#include <atomic>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "generator/excel/excel.h"
#include "project/generate/output_paths.h"
#include "project/load.h"

namespace plivex::project {

Result<ExportReport> Export(const ExportOptions& options, Reporter& reporter) {
  if (options.output.empty()) return Fail("the output path is empty: give a file with --output");
  const Cancellation* cancel = options.cancel;
  // The schemas are held lean and each table's read whole again when its
  // sheet is written: a whole project at once would cost several times
  // the workbook's own memory.
  Result<LoadedProject> loaded =
      LoadProject(options.config_path, reporter, cancel, schema::PropertyDetail::kAssociations);
  if (!loaded) return Fail(loaded.error());
  const config::PlivexConfig* config = &loaded->config;
  // Any path the user names, but never what the project reads.
  if (Status apart = CheckUserOutputPath(options.output, "the export path", *config, options.config_path); !apart) {
    return Fail(apart.error());
  }
  ProjectSchemas* project = &loaded->project;
  const compound::Registry registry = NewRegistry(*config);

  // The workbook goes into a temporary file beside the output as it is
  // built, which replaces the output once complete: a reader of the old
  // file, or of the path meanwhile, sees a whole workbook or none. Nothing
  // is created before the first byte, so a project without tables leaves
  // no trace.
  std::optional<AtomicFile> file;
  std::size_t size = 0;
  // What stopped the writing, reported as it is rather than as the
  // builder's failure.
  std::optional<Error> stopped;
  // Whether a table's file could not be read again (changed since it was
  // loaded): the writer returns that error, reported as it is.
  std::atomic<bool> unreadable = false;
  const auto stop = [&](Error error) -> Status {
    stopped = error;
    return Fail(std::move(error));
  };
  const auto whole = [&](const schema::LoadedSchema& lean) -> Result<schema::LoadedSchema> {
    schema::LoadedSchema schema = lean;
    const auto merged = project->merged.find(lean.name);
    const std::span<const std::string> partials =
        merged == project->merged.end() ? std::span<const std::string>() : std::span<const std::string>(merged->second);
    if (Status read = schema::LoadWholeProperties(schema, lean.file_path, partials); !read) {
      unreadable = true;
      return Fail(Error::Wrap("loading schemas", read.error()));
    }
    return schema;
  };
  const auto write = [&](std::string_view chunk) -> Status {
    if (Status going = CheckCancelled(cancel); !going) return stop(going.error());
    if (!file) {
      if (Status made = MkdirAll(Dir(options.output), 0755); !made) {
        return stop(Error::Wrap("creating output directory", made.error()));
      }
      Result<AtomicFile> created = AtomicFile::Create(options.output, {.temp_pattern = ".db-design-*.tmp"});
      if (!created) return stop(Error::Wrap(fmt::format("writing {}", options.output), created.error()));
      file.emplace(std::move(*created));
    }
    if (Status put = file->Write(chunk); !put) return stop(Error::Wrap(fmt::format("writing {}", options.output), put.error()));
    size += chunk.size();
    return {};
  };
  Status built = generator::excel::Write(project->schemas, *config, registry, write, whole);
  if (!built) {
    if (stopped) return Fail(*stopped);
    return Fail(unreadable ? built.error() : Error::Wrap("building Excel", built.error()));
  }
  if (Status committed = file ? file->Commit() : Fail("building Excel: no bytes"); !committed) {
    return Fail(Error::Wrap(fmt::format("writing {}", options.output), committed.error()));
  }
  return ExportReport{.path = options.output, .schemas = project->schemas.size(), .bytes = size};
}

}  // namespace plivex::project
