/*
 * Runs the Prisma targets unless only migrations were asked for, dropping the written count and
 * passing errors on.
 */
#include "project/prisma_step.h"

#include "project/prisma_targets.h"

namespace plivex::project {

Status PrismaStep(const StageContext& context) {
  if (context.options.migrations_only) return {};
  Result<int> written = RunPrismaTargets(context.config, context.schemas, context.outputs, context.reporter);
  if (!written) return Fail(written.error());
  return {};
}

}  // namespace plivex::project
