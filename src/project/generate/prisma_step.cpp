#include "project/generate/prisma_step.h"

#include "project/generate/prisma_targets.h"

namespace plivex::project {

Status PrismaStep(const StageContext& context) {
  if (context.options.migrations_only) return {};
  Result<std::vector<std::string>> written =
      RunPrismaTargets(context.config, context.schemas, context.outputs, context.reporter, context.scope);
  if (!written) return Fail(written.error());
  context.result.files_written.insert(context.result.files_written.end(), written->begin(), written->end());
  return {};
}

}  // namespace plivex::project
