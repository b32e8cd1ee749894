/*
 * Checks and runs the Go targets within a generate run, both doing nothing when only migrations
 * are asked for; the generator does the work, while this code wires its progress lines, writes and
 * removals to the run.
 */
#include "project/go_step.h"

#include "generator/golang/target.h"

namespace plivex::project {

Status CheckGoStep(const GenerateOptions& options, const config::PlivexConfig& config,
                   const schema::SchemaCollection& schemas) {
  if (options.migrations_only) return {};
  return generator::golang::CheckGoTargets(config, schemas);
}

Status GoStep(const StageContext& context) {
  if (context.options.migrations_only) return {};
  generator::golang::WriteOptions write{
      .verbose = context.verbose,
      .progress = [&context](std::string_view line) { context.reporter.Progress(line); },
  };
  // Without a transaction both callbacks stay unset, and the count the generator returns is added
  // below instead.
  if (context.outputs != nullptr) {
    write.write = [&context](std::string_view path, std::string_view bytes) {
      return context.outputs->WriteFile(path, bytes);
    };
    write.remove = [&context](std::string_view path) { return context.outputs->RemoveLater(path); };
  }
  Result<int> written = generator::golang::RunGoTargets(context.config, context.schemas, write);
  if (!written) return Fail(written.error());
  // Files written through the transaction are counted by it.
  if (context.outputs == nullptr) context.file_count += *written;
  return {};
}

}  // namespace plivex::project
