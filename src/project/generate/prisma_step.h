#pragma once

// The Prisma targets step of a generate run (`codegen.prisma`).

#include "base/error.h"
#include "config/config.h"
#include "project/generate/generate.h"
#include "project/generate/stage.h"

namespace plivex::project {

// Unless `migrations_only`, writes the schema file of each enabled Prisma
// target (RunPrismaTargets) and adds its path to the files written.
Status PrismaStep(const StageContext& context);

}  // namespace plivex::project
