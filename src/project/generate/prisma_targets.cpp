/*
 * Turns the enabled Prisma targets of the configuration into schema files, in two halves that can
 * run apart. Rendering yields one text per enabled target and touches no file; writing pairs those
 * texts with the targets again by position. Both halves must therefore see the same configuration
 * and skip disabled targets alike.
 */
#include "project/generate/prisma_targets.h"

#include <fmt/format.h>

#include "base/format.h"
#include "base/fs.h"
#include "base/path.h"
#include "generator/prisma/generate.h"

namespace plivex::project {

std::string PrismaSchemaPath(const config::CodegenPrismaTarget& target) {
  // With a root of "web", an empty schema path gives "web/prisma/schema.prisma" and "db/a.prisma"
  // gives "web/db/a.prisma"; "/srv/a.prisma" is absolute and stays as it is.
  const std::string path = target.schema_path.empty() ? "prisma/schema.prisma" : target.schema_path;
  if (target.root_path.empty() || IsAbs(path)) return path;
  return Join({target.root_path, path});
}

generator::prisma::PrismaGenerateOptions PrismaOptions(const config::CodegenPrismaTarget& target,
                                                       const std::vector<std::string>& locales) {
  return {
      .provider = target.provider,
      .url_env = target.url_env,
      .generator = target.generator,
      .preview_features = target.preview_features,
      .enum_strategy = target.enum_strategy,
      .soft_delete = target.soft_delete,
      .translatable = target.translatable,
      .locales = locales,
  };
}

std::vector<std::string> RenderPrismaTargets(const config::PlivexConfig& config,
                                             const schema::SchemaCollection& schemas) {
  std::vector<std::string> texts;
  if (!config.codegen) return texts;
  const std::vector<std::string> locales = config.GetLocales();
  for (const config::CodegenPrismaTarget& target : config.codegen->prisma) {
    if (target.IsEnabled()) texts.push_back(generator::prisma::Generate(schemas, PrismaOptions(target, locales)));
  }
  return texts;
}

Result<std::vector<std::string>> RunPrismaTargets(const config::PlivexConfig& config,
                                                  const schema::SchemaCollection& schemas, Output& outputs,
                                                  Reporter& reporter, const ProjectScope& scope,
                                                  std::vector<std::string> rendered) {
  std::vector<std::string> written;
  if (!config.codegen) return written;
  // An empty list counts as not given. With no target enabled it is empty again after this, and
  // the loop below takes nothing from it.
  if (rendered.empty()) rendered = RenderPrismaTargets(config, schemas);
  // Counts enabled targets only: with A on, B off and C on, `rendered` holds two texts and C takes
  // index 1. A list that is too short makes at() throw.
  std::size_t next = 0;
  for (const config::CodegenPrismaTarget& target : config.codegen->prisma) {
    if (!target.IsEnabled()) continue;
    const std::string path = PrismaSchemaPath(target);
    const std::string text = std::move(rendered.at(next++));
    // The output's error names the path already.
    if (Status saved = outputs.Write(path, text); !saved) {
      if (scope.InWorkspace()) return Fail(scope.InProject(" prisma", saved.error()));
      return Fail(Error::Wrap(fmt::format("Prisma target {}", Quote(target.name)), saved.error()));
    }
    reporter.Progress(scope.InWorkspace() ? scope.Line(fmt::format("Prisma [{}] → {}", target.name, path))
                                          : fmt::format("Prisma [{}]: schema written to {}", target.name, path));
    // Added once the write has succeeded; a later failure returns the error in place of this list.
    written.push_back(path);
  }
  return written;
}

}  // namespace plivex::project
