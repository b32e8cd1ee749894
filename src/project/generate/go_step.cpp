#include "project/generate/go_step.h"

#include "generator/golang/target.h"

namespace plivex::project {

Status CheckGoStep(const GenerateOptions& options, const config::PlivexConfig& config,
                   const schema::SchemaCollection& schemas) {
  if (options.migrations_only) return {};
  return generator::golang::CheckGoTargets(config, schemas);
}

Status GoStep(const StageContext& context) {
  if (context.options.migrations_only) return {};
  const generator::golang::WriteOptions write{
      .verbose = context.verbose,
      .progress = [&context](std::string_view line) { context.reporter.Progress(context.scope.Line(line)); },
      .output = &context.outputs,
  };
  Result<int> written = generator::golang::RunGoTargets(context.config, context.schemas, write);
  if (!written && context.scope.InWorkspace()) return Fail(context.scope.InProject(" Go codegen", written.error()));
  if (!written) return Fail(written.error());
  return {};
}

}  // namespace plivex::project
