#pragma once

// The Prisma targets step of a generate run (`codegen.prisma`).

#include "base/error.h"
#include "config/config.h"
#include "project/generate/generate.h"
#include "project/generate/stage.h"

namespace plivex::project {

// Unless `migrations_only`, writes the schema file of each enabled Prisma
// target (RunPrismaTargets) and adds its path to the files written. With a
// record of earlier runs, a schema file outside the project that exists is
// replaced only when the record holds it (CheckReplacesOnlyRecorded), each
// checked before the first is written. Every file written goes to the next
// record under {kPrisma, "", its path}, which is also the one file it
// holds; the entries of targets not written now are carried over.
Status PrismaStep(const StageContext& context);

}  // namespace plivex::project
