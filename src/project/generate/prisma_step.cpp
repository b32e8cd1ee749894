/*
 * Takes the enabled Prisma targets through three passes: check, write, record. The checks gather
 * one key per schema path, and a refused path ends the step before RunPrismaTargets writes
 * anything. The same keys then tell which entries are new in the next record and which are carried
 * over from the earlier one.
 */
#include "project/generate/prisma_step.h"

#include <set>

#include <fmt/format.h>

#include "base/format.h"
#include "generator/prisma/generate.h"
#include "project/generate/owned_files.h"
#include "project/generate/prisma_targets.h"
#include "project/generate/recorded_outputs.h"

namespace plivex::project {

Status PrismaStep(const StageContext& context) {
  // Stays empty under migrations_only, so that CarryOverRecord then passes on the earlier Prisma
  // entries.
  std::set<lock::OutputKey> written_now;
  if (!context.options.migrations_only && context.config.codegen) {
    for (const config::CodegenPrismaTarget& target : context.config.codegen->prisma) {
      if (!target.IsEnabled()) continue;
      const lock::OutputKey key = lock::KeyOf(lock::OutputKind::kPrisma, {}, PrismaSchemaPath(target));
      const std::string what = fmt::format("the schema file of Prisma target {}", Quote(target.name));
      if (Status mine = CheckReplacesOnlyRecorded(context, key, what, &IsGeneratedPrismaSchema); !mine) {
        if (context.scope.InWorkspace()) return Fail(context.scope.InProject(" prisma", mine.error()));
        return mine;
      }
      written_now.insert(key);
    }
  }
  if (!context.options.migrations_only) {
    // Left empty when nothing was rendered ahead; RunPrismaTargets then renders the texts itself.
    std::vector<std::string> rendered;
    if (context.ahead != nullptr && context.ahead->prisma.valid()) rendered = context.ahead->prisma.get();
    Result<std::vector<std::string>> written = RunPrismaTargets(context.config, context.schemas, context.outputs,
                                                                context.reporter, context.scope, std::move(rendered));
    if (!written) return Fail(written.error());
    context.result.files_written.insert(context.result.files_written.end(), written->begin(), written->end());
  }
  // A failed write has returned by now, so no key is recorded for it.
  for (const lock::OutputKey& key : written_now) RecordFile(context, key);
  CarryOverRecord(context, lock::OutputKind::kPrisma, written_now);
  return {};
}

}  // namespace plivex::project
