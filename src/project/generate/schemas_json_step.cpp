#include "project/generate/schemas_json_step.h"

#include <string>

#include <fmt/format.h>

#include "base/fs.h"
#include "base/path.h"
#include "generator/jsonexport/export.h"
#include "project/generate/recorded_outputs.h"

namespace plivex::project {

namespace {

lock::OutputKey SchemasJsonKey(std::string_view path) {
  return lock::KeyOf(lock::OutputKind::kSchemasJson, {}, path);
}

}  // namespace

Status WriteSchemasDocument(const StageContext& context, std::string_view path) {
  const lock::OutputKey key = SchemasJsonKey(path);
  if (Status mine = CheckReplacesOnlyRecorded(context, key, "schemasPath", &generator::jsonexport::IsEncoded); !mine) {
    return mine;
  }
  Result<std::string> bytes = generator::jsonexport::Encode(
      generator::jsonexport::Build(context.schemas, context.config, context.registry, context.packages));
  if (!bytes) return Fail(Error::Wrap("marshaling JSON", bytes.error()));
  if (Status written = context.outputs.Write(path, *bytes); !written) return written;
  RecordFile(context, key);
  return {};
}

Status SchemasJsonStep(const StageContext& context) {
  const std::string path = context.config.SchemasJSONPath();
  if (Status written = WriteSchemasDocument(context, path); !written) {
    return Fail(Error::Wrap("generating schemas.json", written.error()));
  }
  CarryOverRecord(context, lock::OutputKind::kSchemasJson, {SchemasJsonKey(path)});
  context.result.files_written.push_back(path);
  context.reporter.Progress("Schemas: " + path);
  return {};
}

}  // namespace plivex::project
