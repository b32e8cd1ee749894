/*
 * Encodes the run's schemas as one JSON document, writes it through the run's outputs or straight
 * to disk, and on success lists the path in the run's result and reports it.
 */
#include "project/schemas_json_step.h"

#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "generator/jsonexport/export.h"

namespace plivex::project {
namespace {

Status WriteDocument(const StageContext& context, const std::string& path) {
  Result<std::string> bytes = generator::jsonexport::Encode(
      generator::jsonexport::Build(context.schemas, context.config, context.registry, context.packages));
  if (!bytes) return Fail(Error::Wrap("marshaling JSON", bytes.error()));
  // When outputs is set, its status is returned as it is: the directory, the error wrapping and
  // the count below belong to the direct write only.
  if (context.outputs != nullptr) return context.outputs->WriteFile(path, *bytes);
  if (Status made = MkdirAll(Dir(path)); !made) return Fail(Error::Wrap("creating directory", made.error()));
  if (Status written = AtomicWriteFile(path, *bytes, {.mode = 0644}); !written) {
    return Fail(Error::Wrap(fmt::format("writing {}", path), written.error()));
  }
  ++context.file_count;
  return {};
}

}  // namespace

Status SchemasJsonStep(const StageContext& context) {
  const std::string path = context.config.SchemasJSONPath();
  if (Status written = WriteDocument(context, path); !written) {
    // Errors nest, as in "generating schemas.json: creating directory: ...".
    return Fail(Error::Wrap("generating schemas.json", written.error()));
  }
  context.result.files_written.push_back(path);
  context.reporter.Progress("Schemas: " + path);
  return {};
}

}  // namespace plivex::project
