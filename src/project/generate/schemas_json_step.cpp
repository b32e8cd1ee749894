#include "project/generate/schemas_json_step.h"

#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "generator/jsonexport/export.h"

namespace plivex::project {

Status WriteSchemasDocument(const StageContext& context, std::string_view path) {
  Result<std::string> bytes = generator::jsonexport::Encode(
      generator::jsonexport::Build(context.schemas, context.config, context.registry, context.packages));
  if (!bytes) return Fail(Error::Wrap("marshaling JSON", bytes.error()));
  return context.outputs.Write(path, *bytes);
}

Status SchemasJsonStep(const StageContext& context) {
  const std::string path = context.config.SchemasJSONPath();
  if (Status written = WriteSchemasDocument(context, path); !written) {
    return Fail(Error::Wrap("generating schemas.json", written.error()));
  }
  context.result.files_written.push_back(path);
  context.reporter.Progress("Schemas: " + path);
  return {};
}

}  // namespace plivex::project
