#include "project/schemas_json_step.h"

namespace plivex::project {

Status SchemasJsonStep(const StageContext& context) {
  context.reporter.Progress("Schemas: skipped, schemas.json is not available yet");
  return {};
}

}  // namespace plivex::project
