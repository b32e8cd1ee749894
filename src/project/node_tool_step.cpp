/*
 * Gates and runs the external Node code generator within a generate run. One predicate decides in
 * both functions, so the check covers exactly the runs in which the tool would start. The check
 * has to come before any write; the step then runs the tool, and only when that succeeds and no
 * cancel is pending does it go on to the namespace repair.
 */
#include "project/node_tool_step.h"

#include "base/path.h"
#include "project/codegen_bridge.h"
#include "project/namespace_repair.h"

namespace plivex::project {
namespace {

bool RunsTheTool(const GenerateOptions& options, const config::PlivexConfig& config) {
  return !options.migrations_only && config.HasCodegen();
}

}  // namespace

Status CheckNodeToolStep(const GenerateOptions& options, const config::PlivexConfig& config) {
  if (!RunsTheTool(options, config)) return {};
  // The tool writes its files itself, past any output.
  if (options.output != nullptr) {
    return Fail("the Node tool's targets cannot write into a given output (generate with migrations only)",
                ErrorKind::kInvalid);
  }
  return CheckCodegenTargets(config, Dir(options.config_path));
}

Status NodeToolStep(const StageContext& context) {
  if (RunsTheTool(context.options, context.config)) {
    const CodegenRun run{
        .config_path = context.options.config_path,
        .config = &context.config,
        .schemas = &context.schemas,
        .registry = &context.registry,
        .packages = context.packages,
        .force = context.options.force,
        .verbose = context.verbose,
        .cancel = context.options.cancel,
    };
    if (Status ran = RunCodegenForTargets(run, context.reporter); !ran) {
      return Fail(Error::Wrap("running codegen", ran.error()));
    }
    // The tool's files stay as it left them; the repair is not begun.
    if (Status going = CheckCancelled(context.options.cancel); !going) return going;
    RepairAfterCodegen(context.config, context.schemas, context.reporter);
  }
  // Stands outside the branch above, so it does not depend on codegen being configured, yet a
  // failed or cancelled tool run has already returned.
  if (context.options.cleanup_legacy) CleanUpLegacy(context.schemas, context.reporter);
  return {};
}

}  // namespace plivex::project
