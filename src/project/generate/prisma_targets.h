#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "generator/prisma/options.h"
#include "base/output.h"
#include "project/project_scope.h"
#include "project/reporter.h"
#include "schema/definition.h"

// The Prisma targets of a generate run: one schema file per enabled target.

namespace plivex::project {

// Where a target's schema file goes: its `schemaPath`, "prisma/schema.prisma"
// when that is empty, below its `rootPath` when that is set and the path is
// relative.
std::string PrismaSchemaPath(const config::CodegenPrismaTarget& target);

// The generator's settings from the target's keys, as written (the generator
// fills in the defaults), and the project's locales.
generator::prisma::PrismaGenerateOptions PrismaOptions(const config::CodegenPrismaTarget& target,
                                                       const std::vector<std::string>& locales);

// The schema file of the whole collection for each enabled Prisma target,
// in configuration order: what RunPrismaTargets writes. It reads nothing
// but its arguments, so a run can make it beside its other steps.
std::vector<std::string> RenderPrismaTargets(const config::PlivexConfig& config,
                                             const schema::SchemaCollection& schemas);

// Writes the schema file of the whole collection for each enabled Prisma
// target, in configuration order (`rendered`, when given, holds what
// RenderPrismaTargets made of the same configuration and collection), creating missing directories, and reports
// "Prisma [<name>]: schema written to <path>" for each ("  Prisma [<name>]
// → <path>" for a workspace project). Returns the paths written, in order.
// Each file is written through `outputs` (a run's transaction takes it back
// on a rollback). The first failure ends the run: "Prisma target %q: writing
// %s: %w" ("project %q prisma: writing %s: %w"); outside a transaction,
// files of earlier targets stay.
Result<std::vector<std::string>> RunPrismaTargets(const config::PlivexConfig& config,
                                                  const schema::SchemaCollection& schemas, Output& outputs,
                                                  Reporter& reporter, const ProjectScope& scope = {},
                                                  std::vector<std::string> rendered = {});

}  // namespace plivex::project
